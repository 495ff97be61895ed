// Function against the other ways of evaluating a formula many times.
//
//   PerPoint/<text>      per point over 1,000 points: Function called once per point
//                        (Function_ns) and through Evaluate (Evaluate_ns), the engine
//                        compiled once and called out of line (bare_ns), muparser
//                        (muparser_ns, when it was found) and the formula as C++ inlined
//                        into the loop (native_ns, the floor);
//   Construction/<text>  constructing (and destroying) a Function against one
//                        Expression::Execute of the same text with x (the texts above,
//                        the polynomial of degree 20 and the loop of 10 among them);
//   Integrate/square     Function::Integrate of x^2 from 0 to 2 (the fixed-step rule,
//                        3,000,000 points), in ms, on the fast path and on the engine's
//                        tree (tree_ms);
//   Array/<text>         Function::Evaluate over 1,000,000 points into an array, per
//                        point, on the fast path and on the tree, as
//                        bench/numexpr_compare.py times numexpr (all texts but the loop);
//   GSL/<routine>        GSL's QAGS and QAGI on exp(-x^2) through Function::Callback
//                        against the callback entry GlobalExpressionFunctionIn, which
//                        compiles the text on every call (when GSL was found).
//
// As in operations_bench.cpp, every iteration runs all contenders in a shuffled order and
// the ratios are medians of per-iteration ratios; the benchmark's own time is that of a
// whole iteration. Before timing, the contenders must agree:
// Function, Evaluate and the bare engine bit for bit, muparser and native code to 1e-12.
#include "function_bench.h"

#include "Expression.h"
#include "Function.h"
#include "bare_engine.h"

#include <benchmark/benchmark.h>

#ifdef VARNEL_BENCH_MUPARSER
#include <muParser.h>
#endif
#ifdef VARNEL_BENCH_GSL
#include <gsl/gsl_errno.h>
#include <gsl/gsl_integration.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using Varnel::Math::Function;

struct Contender {
    std::string name;
    std::function<double()> run; // returns a checksum of what it computed
    bool exact;                  // must agree with the first contender bit for bit
};

double Median(std::vector<double> values) {
    const std::size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + middle, values.end());
    return values[middle];
}

bool Agree(double expected, double actual, bool exact) {
    if (exact)
        return std::memcmp(&expected, &actual, sizeof expected) == 0;
    return std::fabs(actual - expected) <= 1e-12 * std::fabs(expected);
}

// Times the contenders side by side. Each counter <name><unit> is the median time of one
// run divided by perRun; each ratio a/b is the median of the per-iteration ratios.
void Race(benchmark::State& state, const std::vector<Contender>& contenders, double perRun,
          const char* unit, double unitSeconds,
          const std::vector<std::pair<std::string, std::string>>& ratios) {
    const double expected = contenders.front().run();
    for (const Contender& c : contenders) {
        if (!Agree(expected, c.run(), c.exact)) {
            state.SkipWithError((c.name + " computes another value").c_str());
            return;
        }
    }
    std::vector<std::vector<double>> times(contenders.size());
    std::vector<std::size_t> order(contenders.size());
    std::iota(order.begin(), order.end(), 0);
    std::mt19937 shuffle(12345);
    for (auto _ : state) {
        std::shuffle(order.begin(), order.end(), shuffle);
        double total = 0;
        for (std::size_t i : order) {
            const auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(contenders[i].run());
            const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
            times[i].push_back(elapsed.count());
            total += elapsed.count();
        }
        // The iteration's time is that of all contenders, so that --benchmark_min_time
        // bounds the whole run however far apart they are.
        state.SetIterationTime(total);
    }
    auto index = [&](const std::string& name) {
        std::size_t i = 0;
        while (contenders[i].name != name)
            ++i;
        return i;
    };
    for (std::size_t i = 0; i < contenders.size(); ++i)
        state.counters[contenders[i].name + unit] = Median(times[i]) / perRun / unitSeconds;
    for (const auto& ratio : ratios) {
        const std::vector<double>& a = times[index(ratio.first)];
        const std::vector<double>& b = times[index(ratio.second)];
        std::vector<double> r(a.size());
        for (std::size_t n = 0; n < r.size(); ++n)
            r[n] = a[n] / b[n];
        state.counters[ratio.first + "/" + ratio.second] = Median(r);
    }
}

void Add(const std::string& name, std::function<void(benchmark::State&)> run) {
    benchmark::RegisterBenchmark(name.c_str(), [run](benchmark::State& state) { run(state); })
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
}

struct Formula {
    const char* label;
    std::string text;
};

const Formula kFormulas[] = {
    {"square", "x^2"},
    {"mixed", "sin(x)*exp(-x/3)+sqrt(x+1)"},
    {"ten-functions",
     "sin(x)+cos(x)+tan(x)+exp(-x)+sqrt(x+1)+abs(x-1)+atan(x)+sinh(x)+cosh(x)+tanh(x)"},
    {"polynomial-20", "1+2*x+3*x^2+4*x^3+5*x^4+6*x^5+7*x^6+8*x^7+9*x^8+10*x^9+11*x^10+12*x^11+"
                      "13*x^12+14*x^13+15*x^14+16*x^15+17*x^16+18*x^17+19*x^18+20*x^19+21*x^20"},
    {"loop-10", "var s := 0; for (var i := 0; i < 10; i += 1) { s += i * x }; s"},
};

// Index of the loop, which muparser cannot compile.
const std::size_t kLoop = 4;

// x^n as n - 1 products, the polynomial's terms in the text's order.
double Polynomial20(double x) {
    double sum = 1;
    double power = 1;
    for (int k = 1; k <= 20; ++k) {
        power *= x;
        sum += (k + 1) * power;
    }
    return sum;
}

// The formulas as C++, inlined into the loop over the points.
template <typename Native>
std::function<double()> NativeSum(const std::vector<double>* points, Native native) {
    return [points, native] {
        double sum = 0;
        for (double x : *points)
            sum += native(x);
        return sum;
    };
}

std::function<double()> Native(std::size_t formula, const std::vector<double>* points) {
    switch (formula) {
    case 0:
        return NativeSum(points, [](double x) { return x * x; });
    case 1:
        return NativeSum(
            points, [](double x) { return std::sin(x) * std::exp(-x / 3) + std::sqrt(x + 1); });
    case 2:
        return NativeSum(points, [](double x) {
            return std::sin(x) + std::cos(x) + std::tan(x) + std::exp(-x) + std::sqrt(x + 1) +
                   std::fabs(x - 1) + std::atan(x) + std::sinh(x) + std::cosh(x) + std::tanh(x);
        });
    case 3:
        return NativeSum(points, Polynomial20);
    default:
        return NativeSum(points, [](double x) {
            double s = 0;
            for (int i = 0; i < 10; ++i)
                s += i * x;
            return s;
        });
    }
}

const std::size_t kPoints = 1000;

// count points spread evenly over [0, 2).
std::shared_ptr<const std::vector<double>> Points(std::size_t count = kPoints) {
    auto points = std::make_shared<std::vector<double>>(count);
    for (std::size_t i = 0; i < count; ++i)
        (*points)[i] = 2.0 * static_cast<double>(i) / static_cast<double>(count);
    return points;
}

void PerPoint(std::size_t index) {
    const Formula& formula = kFormulas[index];
    const auto points = Points();
    const std::string text = formula.text;
    auto function = std::make_shared<Function>(text);
    auto results = std::make_shared<std::vector<double>>(kPoints);
    auto bare = std::make_shared<Bare::Compiled>(text);
    std::vector<Contender> contenders = {
        {"Function",
         [=] {
             double sum = 0;
             for (double x : *points)
                 sum += (*function)(x);
             return sum;
         },
         true},
        {"Evaluate",
         [=] {
             function->Evaluate(points->data(), results->data(), kPoints);
             double sum = 0;
             for (double r : *results)
                 sum += r;
             return sum;
         },
         true},
        {"bare",
         [=] {
             double sum = 0;
             for (double x : *points)
                 sum += (*bare)(x);
             return sum;
         },
         true},
        {"native", [points, sum = Native(index, points.get())] { return sum(); }, false},
    };
    std::vector<std::pair<std::string, std::string>> ratios = {
        {"Function", "bare"}, {"Evaluate", "Function"}, {"Function", "native"}};
#ifdef VARNEL_BENCH_MUPARSER
    if (index == kLoop) {
        Add(std::string("PerPoint/") + formula.label, [=](benchmark::State& state) {
            Race(state, contenders, kPoints, "_ns", 1e-9, ratios);
        });
        return;
    }
    auto x = std::make_shared<double>(0);
    auto parser = std::make_shared<mu::Parser>();
    parser->DefineVar("x", x.get());
    parser->SetExpr(text);
    contenders.push_back({"muparser",
                          [=] {
                              double sum = 0;
                              for (double point : *points) {
                                  *x = point;
                                  sum += parser->Eval();
                              }
                              return sum;
                          },
                          false});
    ratios.push_back({"Function", "muparser"});
#endif
    Add(std::string("PerPoint/") + formula.label,
        [=](benchmark::State& state) { Race(state, contenders, kPoints, "_ns", 1e-9, ratios); });
}

void Construction(const Formula& formula) {
    const std::string text = formula.text;
    auto expression = std::make_shared<Varnel::Math::Expression>();
    // Both return their value at 1.5, which agrees to rounding (Execute folds the constant).
    const std::vector<Contender> contenders = {
        {"Construction", [text] { return Function(text)(1.5); }, false},
        {"Execute", [=] { return expression->Execute(text, 1.5, "x"); }, false},
    };
    Add(std::string("Construction/") + formula.label, [=](benchmark::State& state) {
        Race(state, contenders, 1, "_us", 1e-6, {{"Construction", "Execute"}});
    });
}

#ifdef VARNEL_BENCH_GSL
void Gsl(const char* routine, bool infinite) {
    auto function = std::make_shared<Function>("exp(-x^2)");
    auto record = std::make_shared<GlobalExpressionStruct>();
    record->expressionText = "exp(-x^2)";
    record->variableName = "x";
    record->mode = 1;
    // One workspace, allocated outside the timed runs: the routine's own cost is timed.
    auto workspace = std::shared_ptr<gsl_integration_workspace>(
        gsl_integration_workspace_alloc(1000), gsl_integration_workspace_free);
    auto integrate = [infinite, workspace](gsl_function f) {
        double value = 0, error = 0;
        if (infinite)
            gsl_integration_qagi(&f, 0, 1e-12, 1000, workspace.get(), &value, &error);
        else
            gsl_integration_qags(&f, 0, 1, 0, 1e-12, 1000, workspace.get(), &value, &error);
        return value;
    };
    const std::vector<Contender> contenders = {
        {"Function",
         [=] {
             return integrate({&Function::Callback, function.get()});
         },
         true},
        {"entry",
         [=] {
             return integrate({&GlobalExpressionFunctionIn, record.get()});
         },
         false},
    };
    Add(std::string("GSL/") + routine, [=](benchmark::State& state) {
        gsl_set_error_handler_off();
        Race(state, contenders, 1, "_us", 1e-6, {{"entry", "Function"}});
    });
}
#endif

// A Function that runs on the engine's tree alone, for the contenders that compare the
// fast path with the engine.
std::shared_ptr<Function> OnTheTree(const std::string& text) {
    Function::ForceEngine(true);
    auto function = std::make_shared<Function>(text);
    Function::ForceEngine(false);
    return function;
}

// The fixed-step rule over 3,000,000 points, on the fast path and on the tree.
void Integrate() {
    auto function = std::make_shared<Function>("x^2");
    auto tree = OnTheTree("x^2");
    Add("Integrate/square", [=](benchmark::State& state) {
        Race(state,
             {{"Integrate", [=] { return function->Integrate(0, 2); }, true},
              {"tree", [=] { return tree->Integrate(0, 2); }, true}},
             1, "_ms", 1e-3, {{"tree", "Integrate"}});
    });
}

// Evaluate over 1,000,000 points into an array, as bench/numexpr_compare.py times numexpr:
// on the fast path and on the tree, per point. The two arrays are compared bit for bit
// before timing; a run's checksum is its last value.
const std::size_t kArrayPoints = 1000000;

void Array(const Formula& formula) {
    const std::string text = formula.text;
    // The arrays (24 MB) are made, filled and compared when the benchmark first runs, not
    // when it is registered.
    struct Arrays {
        std::shared_ptr<const std::vector<double>> points;
        std::vector<double> results, treeResults;
        std::vector<Contender> contenders;
        bool same = false;
    };
    auto arrays = std::make_shared<std::unique_ptr<Arrays>>();
    Add(std::string("Array/") + formula.label, [=](benchmark::State& state) {
        if (!*arrays) {
            auto a = std::make_unique<Arrays>();
            a->points = Points(kArrayPoints);
            a->results.resize(kArrayPoints);
            a->treeResults.resize(kArrayPoints);
            auto run = [points = a->points](std::shared_ptr<Function> f, std::vector<double>* out) {
                return [=] {
                    f->Evaluate(points->data(), out->data(), kArrayPoints);
                    return out->back();
                };
            };
            a->contenders = {{"Evaluate", run(std::make_shared<Function>(text), &a->results), true},
                             {"tree", run(OnTheTree(text), &a->treeResults), true}};
            for (const Contender& c : a->contenders)
                c.run();
            a->same = std::memcmp(a->results.data(), a->treeResults.data(),
                                  kArrayPoints * sizeof(double)) == 0;
            *arrays = std::move(a);
        }
        const Arrays& a = **arrays;
        if (!a.same) {
            state.SkipWithError("the fast path computes other values than the tree");
            return;
        }
        Race(state, a.contenders, kArrayPoints, "_ns", 1e-9, {{"tree", "Evaluate"}});
    });
}

} // namespace

void RegisterFunctionBenchmarks() {
    for (std::size_t i = 0; i < std::size(kFormulas); ++i)
        PerPoint(i);
    for (const Formula& formula : kFormulas)
        Construction(formula);
    Integrate();
    for (std::size_t i = 0; i < kLoop; ++i)
        Array(kFormulas[i]);
#ifdef VARNEL_BENCH_GSL
    Gsl("QAGS", false);
    Gsl("QAGI", true);
#endif
}

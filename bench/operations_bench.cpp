// SPDX-License-Identifier: MIT
// Times every public operation of the library next to the same steps taken directly on
// the engine (bare_engine.cpp), and the integral also next to the same Simpson
// procedure on native code.
//
// Each benchmark runs all contenders within every iteration, in a freshly shuffled order,
// and reports the median of the per-iteration ratios: on a machine shared with other
// work, both sides of a pair see the same load, and no contender always runs after the
// same one (which alone moves a ratio by about 1%, through the allocator's state). The
// library runs twice per iteration, as often as the bare code (see Compare). The
// benchmark's own time is the library call's mean; ours_us and bare_us are medians.
// Before timing, every benchmark checks that all contenders compute the same value; the
// program exits with status 1 when one does not. Columns:
//   ours/bare    the library against the engine doing the same steps, vector access
//                check included;
//   ours/engine  the library against the engine alone (no check): what the library's
//                vector check costs on top of the engine;
//   ours/native  (Integrate) the library against the procedure on a C++ lambda.
// A summary table of the ratios follows the usual output. Its first row, Calibration,
// races the library against itself: how far from 1 it lands is the method's own error.
// The benchmarks of Function (function_bench.cpp) run in the same program; their counters
// follow in one table per group.
//
//   varnel_bench [--benchmark_filter=REGEX] [--benchmark_min_time=SECONDS] ...
#include "Expression.h"
#include "bare_engine.h"
#include "function_bench.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bare::Checks;
using Map = std::map<std::string, double>;
using Call = std::function<double()>;

// The contenders of one benchmark; native is empty except for the integral.
struct Contenders {
    Call ours;
    Call bare;
    Call engine;
    Call native;
};

double Seconds(const Call& call) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(call());
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count();
}

double Median(std::vector<double> values) {
    if (values.empty())
        return std::nan("");
    const std::size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + middle, values.end());
    const double upper = values[middle];
    if (values.size() % 2 == 1)
        return upper;
    return (upper + *std::max_element(values.begin(), values.begin() + middle)) / 2;
}

// The same value, NaN included, bit for bit.
bool Identical(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

void Compare(benchmark::State& state, const Contenders& c) {
    // The comparison means something only if all sides compute the same thing.
    const double expected = c.ours();
    if (!Identical(expected, c.bare()) || !Identical(expected, c.engine())) {
        state.SkipWithError("the bare engine computes a different value");
        return;
    }
    if (c.native && !(std::fabs(c.native() - expected) <= 1e-9 * std::fabs(expected))) {
        state.SkipWithError("the native integral differs from the engine's");
        return;
    }
    // The library runs twice per iteration: the bare and the engine-alone contenders share
    // most of their code, and a path that runs twice as often as another stays warmer in
    // the caches and branch predictors (about 3% here). Its time is the mean of the two.
    std::vector<const Call*> calls = {&c.ours, &c.bare, &c.engine, &c.ours};
    if (c.native)
        calls.push_back(&c.native);
    enum { kOurs, kBare, kEngine, kOursAgain, kNative };
    std::vector<std::vector<double>> times(calls.size());
    std::vector<std::size_t> order(calls.size());
    std::iota(order.begin(), order.end(), 0);
    std::mt19937 shuffle(12345);
    for (auto _ : state) {
        std::shuffle(order.begin(), order.end(), shuffle);
        std::vector<double> t(calls.size());
        for (std::size_t i : order)
            t[i] = Seconds(*calls[i]);
        t[kOurs] = (t[kOurs] + t[kOursAgain]) / 2;
        state.SetIterationTime(t[kOurs]);
        for (std::size_t i = 0; i < calls.size(); ++i)
            times[i].push_back(t[i]);
    }
    auto ratio = [&](std::size_t i) {
        std::vector<double> r(times[kOurs].size());
        for (std::size_t n = 0; n < r.size(); ++n)
            r[n] = times[kOurs][n] / times[i][n];
        return Median(r);
    };
    state.counters["ours_us"] = Median(times[kOurs]) * 1e6;
    state.counters["bare_us"] = Median(times[kBare]) * 1e6;
    state.counters["ours/bare"] = ratio(kBare);
    state.counters["ours/engine"] = ratio(kEngine);
    if (c.native) {
        state.counters["native_us"] = Median(times[kNative]) * 1e6;
        state.counters["ours/native"] = ratio(kNative);
    }
}

void Add(const std::string& name, Contenders contenders) {
    benchmark::RegisterBenchmark(
        name.c_str(), [contenders](benchmark::State& state) { Compare(state, contenders); })
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
}

// Representative texts: a constant, a polynomial and a text with several functions, in
// the names each operation offers.
struct Text {
    const char* label;
    std::string text;
};

const Text kOpenTexts[] = {
    {"constant", "1/3"},
    {"polynomial", "3*pi^3 - 2*pi^2 + pi - 5"},
    {"functions", "sin(pi/7)*exp(-pi/4) + log(1+pi^2) + sqrt(abs(-pi))"},
};
const Text kXTexts[] = {
    {"constant", "1/3"},
    {"polynomial", "3*x^3 - 2*x^2 + x - 5"},
    {"functions", "sin(x)*exp(-x/4) + log(1+x^2) + sqrt(abs(x))"},
};
const Text kXYTexts[] = {
    {"constant", "1/3"},
    {"polynomial", "3*x^3 - 2*x^2*y + y - 5"},
    {"functions", "sin(x)*exp(-y/4) + log(1+x^2) + sqrt(abs(x*y))"},
};
const Text kXYZTexts[] = {
    {"constant", "1/3"},
    {"polynomial", "3*x^3 - 2*x^2*y + y*z - 5"},
    {"functions", "sin(x)*exp(-y/4) + log(1+z^2) + sqrt(abs(x*y))"},
};
// The calculus texts read a further constant a from the map.
const Text kCalculusTexts[] = {
    {"constant", "1/3"},
    {"polynomial", "3*x^3 - 2*x^2 + a*x - 5"},
    {"functions", "sin(x)*exp(-a*x) + log(1+x^2) + sqrt(abs(x))"},
};
const double kA = 0.25;
const Map kCalculusMap = {{"a", kA}};
const Map kXYZMap = {{"x", 1.5}, {"y", 2.5}, {"z", -0.5}};
const double kX = 1.5, kY = 2.5, kZ = -0.5;

Varnel::Math::Expression ours;

double ComputeValue(bool ok, double result) {
    return ok ? result : std::nan("");
}

void RegisterAll() {
    {
        const std::string s = "sin(pi/7)*exp(-pi/4) + log(1+pi^2) + sqrt(abs(-pi))";
        const Call call = [s] { return ours.Execute(s); };
        Add("Calibration/ours-vs-ours", {call, call, call, nullptr});
    }
    for (const Text& t : kOpenTexts) {
        const std::string s = t.text;
        Add(std::string("Execute/text/") + t.label,
            {[s] { return ours.Execute(s); }, [s] { return Bare::Open(s, Checks::Same); },
             [s] { return Bare::Open(s, Checks::None); }, nullptr});
    }
    for (const Text& t : kXTexts) {
        const std::string s = t.text;
        Add(std::string("Execute/value/") + t.label,
            {[s] { return ours.Execute(s, kX, "x"); },
             [s] { return Bare::WithValue(s, kX, "x", Checks::Same); },
             [s] { return Bare::WithValue(s, kX, "x", Checks::None); }, nullptr});
    }
    for (const Text& t : kXYZTexts) {
        const std::string s = t.text;
        Add(std::string("Execute/variables/") + t.label,
            {[s] { return ours.Execute(s, kXYZMap); },
             [s] { return Bare::WithMap(s, kXYZMap, Checks::Same); },
             [s] { return Bare::WithMap(s, kXYZMap, Checks::None); }, nullptr});
    }

    using Member = double (Varnel::Math::Expression::*)(const std::string&, double,
                                                        const std::string&, const Map&);
    const struct {
        const char* name;
        Member member;
        Bare::Order order;
    } derivatives[] = {
        {"Derivative", &Varnel::Math::Expression::Derivative, Bare::Order::First},
        {"DerivativeSecond", &Varnel::Math::Expression::DerivativeSecond, Bare::Order::Second},
        {"DerivativeThird", &Varnel::Math::Expression::DerivativeThird, Bare::Order::Third},
    };
    for (const auto& d : derivatives) {
        for (const Text& t : kCalculusTexts) {
            const std::string s = t.text;
            const Member member = d.member;
            const Bare::Order order = d.order;
            Add(std::string(d.name) + "/" + t.label,
                {[s, member] { return (ours.*member)(s, kX, "x", kCalculusMap); },
                 [s, order] {
                     return Bare::Derivative(order, s, kX, "x", kCalculusMap, Checks::Same);
                 },
                 [s, order] {
                     return Bare::Derivative(order, s, kX, "x", kCalculusMap, Checks::None);
                 },
                 nullptr});
        }
    }
    for (std::size_t i = 0; i < std::size(kCalculusTexts); ++i) {
        const std::string s = kCalculusTexts[i].text;
        Add(std::string("Integrate/") + kCalculusTexts[i].label,
            {[s] { return ours.Integrate(s, 0, "x", 0, 2, kCalculusMap); },
             [s] { return Bare::Integrate(s, "x", 0, 2, kCalculusMap, Checks::Same); },
             [s] { return Bare::Integrate(s, "x", 0, 2, kCalculusMap, Checks::None); },
             // The same texts as native code, inlined into the procedure.
             [i] {
                 switch (i) {
                 case 0:
                     return Bare::Simpson([](double) { return 1.0 / 3.0; }, 0, 2);
                 case 1:
                     return Bare::Simpson(
                         [](double x) { return 3 * x * x * x - 2 * x * x + kA * x - 5; }, 0, 2);
                 default:
                     return Bare::Simpson(
                         [](double x) {
                             return std::sin(x) * std::exp(-kA * x) + std::log(1 + x * x) +
                                    std::sqrt(std::fabs(x));
                         },
                         0, 2);
                 }
             }});
    }

    const Text* computeTexts[] = {kOpenTexts, kXTexts, kXYTexts, kXYZTexts};
    const double values[] = {kX, kY, kZ};
    for (std::size_t count = 0; count <= 3; ++count) {
        for (std::size_t i = 0; i < 3; ++i) {
            const Text& t = computeTexts[count][i];
            const std::string s = t.text;
            Call call;
            switch (count) {
            case 0:
                call = [s] {
                    double r = 0;
                    return ComputeValue(ours.Compute(s, &r), r);
                };
                break;
            case 1:
                call = [s] {
                    double r = 0;
                    return ComputeValue(ours.Compute(s, kX, &r), r);
                };
                break;
            case 2:
                call = [s] {
                    double r = 0;
                    return ComputeValue(ours.Compute(s, kX, kY, &r), r);
                };
                break;
            default:
                call = [s] {
                    double r = 0;
                    return ComputeValue(ours.Compute(s, kX, kY, kZ, &r), r);
                };
            }
            auto bare = [s, count, values](Checks checks) {
                double r = 0;
                return ComputeValue(Bare::Compute(s, values, count, r, checks), r);
            };
            Add("Compute/" + std::to_string(count) + "values/" + t.label,
                {call, [bare] { return bare(Checks::Same); }, [bare] { return bare(Checks::None); },
                 nullptr});
        }
    }

    // The callback entry in each mode, against the engine doing what the mode asks for.
    const struct {
        int mode;
        const Text* texts;
    } modes[] = {{0, kOpenTexts}, {1, kXTexts}, {2, kXYZTexts}};
    for (const auto& m : modes) {
        for (std::size_t i = 0; i < 3; ++i) {
            GlobalExpressionStruct record;
            record.expressionText = m.texts[i].text;
            record.variableName = "x";
            record.variables = kXYZMap;
            record.mode = m.mode;
            auto bare = [record](Checks checks) {
                if (record.mode == 1)
                    return Bare::WithValue(record.expressionText, kX, "x", checks);
                if (record.mode == 2)
                    return Bare::WithMap(record.expressionText, record.variables, checks);
                return Bare::Open(record.expressionText, checks);
            };
            Add("Callback/mode" + std::to_string(m.mode) + "/" + m.texts[i].label,
                {[record]() mutable { return GlobalExpressionFunctionIn(kX, &record); },
                 [bare] { return bare(Checks::Same); }, [bare] { return bare(Checks::None); },
                 nullptr});
        }
    }
}

// The usual console output, then one table of the ratios (the median over repetitions
// when there are several).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            failed_ = failed_ || run.error_occurred;
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            const std::string& name = run.run_name.function_name;
            if (run.counters.find("ours_us") == run.counters.end()) {
                Other(name, run.counters);
                continue;
            }
            if (rows_.find(name) == rows_.end())
                order_.push_back(name);
            Row& row = rows_[name];
            for (const char* column : {"ours/bare", "ours/engine", "ours/native"}) {
                const auto found = run.counters.find(column);
                if (found != run.counters.end())
                    row.ratios[column].push_back(found->second.value);
            }
            const auto median = run.counters.find("ours_us");
            if (median != run.counters.end())
                row.oursMicroseconds.push_back(median->second.value);
        }
    }

    void Finalize() override {
        std::FILE* out = stdout;
        std::fflush(out);
        std::fprintf(out, "\n| operation | text | ours (us) | ours/bare | ours/engine | "
                          "ours/native |\n|---|---|---:|---:|---:|---:|\n");
        double worst = 0;
        for (const std::string& name : order_) {
            const std::size_t slash = name.rfind('/');
            const Row& row = rows_.at(name);
            std::fprintf(out, "| %s | %s | %.1f |", name.substr(0, slash).c_str(),
                         name.substr(slash + 1).c_str(), Median(row.oursMicroseconds));
            for (const char* column : {"ours/bare", "ours/engine", "ours/native"}) {
                const auto found = row.ratios.find(column);
                if (found == row.ratios.end()) {
                    std::fprintf(out, " |");
                    continue;
                }
                const double ratio = Median(found->second);
                if (std::strcmp(column, "ours/bare") == 0)
                    worst = std::max(worst, ratio);
                std::fprintf(out, " %.3f |", ratio);
            }
            std::fprintf(out, "\n");
        }
        std::fprintf(out, "\nlargest ours/bare: %.3f\n", worst);
        PrintOthers(out);
        std::fflush(out);
    }

    bool Failed() const { return failed_; }

private:
    // Rows of the other benchmarks, grouped by the first part of their name, with all
    // their counters.
    void Other(const std::string& name, const benchmark::UserCounters& counters) {
        const std::string group = name.substr(0, name.find('/'));
        auto& rows = others_[group];
        if (rows.empty())
            otherGroups_.push_back(group);
        auto found = std::find_if(rows.begin(), rows.end(),
                                  [&](const auto& row) { return row.first == name; });
        if (found == rows.end()) {
            rows.push_back({name, {}});
            found = rows.end() - 1;
        }
        for (const auto& counter : counters)
            found->second[counter.first].push_back(counter.second.value);
    }

    void PrintOthers(std::FILE* out) const {
        for (const std::string& group : otherGroups_) {
            const auto& rows = others_.at(group);
            std::fprintf(out, "\n| %s |", group.c_str());
            for (const auto& column : rows.front().second)
                std::fprintf(out, " %s |", column.first.c_str());
            std::fprintf(out, "\n|---|");
            for (std::size_t i = 0; i < rows.front().second.size(); ++i)
                std::fprintf(out, "---:|");
            std::fprintf(out, "\n");
            for (const auto& row : rows) {
                // A benchmark without arguments is its group's only row, named as the group.
                const std::string label = row.first.size() > group.size()
                                              ? row.first.substr(group.size() + 1)
                                              : row.first;
                std::fprintf(out, "| %s |", label.c_str());
                for (const auto& column : rows.front().second) {
                    const auto found = row.second.find(column.first);
                    if (found == row.second.end())
                        std::fprintf(out, " |");
                    else
                        std::fprintf(out, " %.4g |", Median(found->second));
                }
                std::fprintf(out, "\n");
            }
        }
    }

    bool failed_ = false;
    std::map<std::string,
             std::vector<std::pair<std::string, std::map<std::string, std::vector<double>>>>>
        others_;
    std::vector<std::string> otherGroups_;
    struct Row {
        std::map<std::string, std::vector<double>> ratios;
        std::vector<double> oursMicroseconds;
    };
    std::map<std::string, Row> rows_;
    std::vector<std::string> order_;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RegisterAll();
    RegisterFunctionBenchmarks();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.Failed() ? 1 : 0;
}

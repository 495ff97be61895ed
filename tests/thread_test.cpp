// SPDX-License-Identifier: MIT
// Calls from many threads at once: every operation, on one shared object and on one
// object per thread, must give bit for bit what the same calls give on one thread; and
// copies of one Function, one per thread, evaluate independently. The ThreadSanitizer
// build runs this test to prove the calls share nothing unguarded.
#include "Expression.h"
#include "Function.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using Varnel::Math::Expression;
using Varnel::Math::Function;

namespace {

const int kThreads = 8;

std::string Bits(double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return std::to_string(bits);
}

// Texts that take each path: plain values, names, loops, vectors, strings, a fault while
// running, a refused text and a text that does not compile.
const char* const kTexts[] = {
    "x^2 + y*z - sin(x)",
    "var s := 0; for (var i := 0; i < 20; i += 1) { s += i * x; }; s",
    "var v[3] := {x, y, 3}; v[0] * v[1] + sum(v)",
    "var s := 'abc'; s[0:1] == 'ab' ? x : y",
    "var v[1]; var i := 9; v[i] := x",
    "var v[2]; swap(v[0], v[])",
    "x +",
};

const std::map<std::string, double> kVariables{{"y", 2}, {"z", 5}};

// Every operation on one text, as strings so that results of all kinds compare alike.
std::vector<std::function<std::string(Expression&)>> Operations(const std::string& text) {
    const GlobalExpressionStruct byName{text, "x", {}, 1};
    const GlobalExpressionStruct byMap{text, "", {{"x", 1.5}, {"y", 2}, {"z", 5}}, 2};
    const GlobalExpressionStruct open{text, "", {}, 0};
    auto compute = [](bool ok, double result) { return (ok ? "ok " : "failed ") + Bits(result); };
    return {
        [=](Expression& e) { return Bits(e.Execute(text)); },
        [=](Expression& e) { return Bits(e.Execute(text, 1.5, "x")); },
        [=](Expression& e) {
            return Bits(e.Execute(text, {{"x", 1.5}, {"y", 2}, {"z", 5}}));
        },
        [=](Expression& e) { return Bits(e.Derivative(text, 1.5, "x", kVariables)); },
        [=](Expression& e) { return Bits(e.DerivativeSecond(text, 1.5, "x", kVariables)); },
        [=](Expression& e) { return Bits(e.DerivativeThird(text, 1.5, "x", kVariables)); },
        [=](Expression& e) {
            double r = 0;
            return compute(e.Compute(text, &r), r);
        },
        [=](Expression& e) {
            double r = 0;
            return compute(e.Compute(text, 1.5, &r), r);
        },
        [=](Expression& e) {
            double r = 0;
            return compute(e.Compute(text, 1.5, 2, &r), r);
        },
        [=](Expression& e) {
            double r = 0;
            return compute(e.Compute(text, 1.5, 2, 5, &r), r);
        },
        [=](Expression& e) { return e.Diagnose(text); },
        [=](Expression&) {
            return Bits(
                GlobalExpressionFunctionIn(1.5, const_cast<GlobalExpressionStruct*>(&byName)));
        },
        [=](Expression&) {
            return Bits(
                GlobalExpressionFunctionIn(1.5, const_cast<GlobalExpressionStruct*>(&byMap)));
        },
        [=](Expression&) {
            return Bits(
                GlobalExpressionFunctionIn(1.5, const_cast<GlobalExpressionStruct*>(&open)));
        },
    };
}

struct Call {
    std::string what;
    std::function<std::string(Expression&)> run;
};

std::vector<Call> AllCalls() {
    std::vector<Call> calls;
    for (const char* text : kTexts) {
        int index = 0;
        for (auto& operation : Operations(text))
            calls.push_back({std::string(text) + " / operation " + std::to_string(index++),
                             std::move(operation)});
    }
    // One integral per pass: 3,000,000 evaluations each.
    calls.push_back({"integral", [](Expression& e) {
                         return Bits(e.Integrate("y * x^2", 0, "x", 0, 3, kVariables));
                     }});
    return calls;
}

// Runs every call on kThreads threads at once, each thread starting at a different call,
// and compares each result with the one-thread result.
void ExpectSameAsOneThread(bool sharedObject) {
    const std::vector<Call> calls = AllCalls();
    std::vector<std::string> expected;
    Expression reference;
    // The shared inputs give real values: the integral of 2 x^2 from 0 to 3.
    ASSERT_NEAR(18, reference.Integrate("y * x^2", 0, "x", 0, 3, kVariables), 1e-9);
    for (const Call& call : calls)
        expected.push_back(call.run(reference));

    Expression shared;
    std::vector<std::vector<std::string>> results(kThreads, std::vector<std::string>(calls.size()));
    std::mutex mutex;
    std::condition_variable start;
    bool go = false;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            Expression own;
            Expression& expression = sharedObject ? shared : own;
            {
                std::unique_lock<std::mutex> lock(mutex);
                start.wait(lock, [&] { return go; });
            }
            for (std::size_t k = 0; k < calls.size(); ++k) {
                const std::size_t i = (k + static_cast<std::size_t>(t) * 13) % calls.size();
                results[t][i] = calls[i].run(expression);
            }
        });
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        go = true;
    }
    start.notify_all();
    for (std::thread& thread : threads)
        thread.join();

    for (int t = 0; t < kThreads; ++t)
        for (std::size_t i = 0; i < calls.size(); ++i)
            EXPECT_EQ(expected[i], results[t][i]) << "thread " << t << ": " << calls[i].what;
}

TEST(Threads, SharedObjectGivesOneThreadResults) {
    ExpectSameAsOneThread(true);
}

TEST(Threads, SeparateObjectsGiveOneThreadResults) {
    ExpectSameAsOneThread(false);
}

// Every Function operation on a copy of the prototype, as one string of bits.
std::string RunFunction(Function f) {
    const double points[] = {-1, 0, 0.5, 1.5, 2, 7};
    double results[std::size(points)];
    std::string out = Bits(f(1.5, 2, 5)) + " " + Bits(f(0.25)) + " " + Bits(f());
    f.Evaluate(points, results, std::size(points));
    for (double r : results)
        out += " " + Bits(r);
    out += " " + Bits(f.Derivative(1.5)) + " " + Bits(f.DerivativeSecond(1.5)) + " " +
           Bits(f.DerivativeThird(1.5)) + " " + Bits(f.Get("x")) + " " + Bits(f.Get("y"));
    return out;
}

TEST(Threads, FunctionCopiesGiveOneThreadResults) {
    std::vector<Function> prototypes;
    for (const char* text : kTexts) {
        try {
            prototypes.emplace_back(text, std::vector<std::string>{"x", "y", "z"},
                                    std::map<std::string, double>{{"k", 3}});
        } catch (const Varnel::Math::CompileError&) {
        }
    }
    prototypes.emplace_back("y := y + x; y * k", std::vector<std::string>{"x", "y"},
                            std::map<std::string, double>{{"k", 3}});
    ASSERT_GE(prototypes.size(), 5u);
    std::vector<std::string> expected;
    for (const Function& prototype : prototypes)
        expected.push_back(RunFunction(prototype));

    std::vector<std::vector<std::string>> results(kThreads,
                                                  std::vector<std::string>(prototypes.size()));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Each thread copies the prototypes it runs; the copies run concurrently.
            for (std::size_t k = 0; k < prototypes.size(); ++k) {
                const std::size_t i = (k + static_cast<std::size_t>(t)) % prototypes.size();
                results[t][i] = RunFunction(prototypes[i]);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        for (std::size_t i = 0; i < prototypes.size(); ++i)
            EXPECT_EQ(expected[i], results[t][i]) << "thread " << t << ": " << prototypes[i].Text();
}

// Evaluate on the library's threads from several threads at once, each on its own
// Function: the pool's helpers serve the calls as they come, and every call gives the bits
// of one thread.
TEST(Threads, PoolEvaluationsGiveOneThreadResults) {
    const char* const texts[] = {"sin(x) * cos(y) + x / 3", "x < y ? hypot(x, y) : exp(-x * y)",
                                 "x^3 - 2 * x * y + 1"};
    const std::size_t count = 140000;
    std::vector<double> x(count), y(count);
    for (std::size_t i = 0; i < count; ++i) {
        x[i] = 0.001 * static_cast<double>(i) - 20;
        y[i] = 1.0 / (1.0 + static_cast<double>(i % 977));
    }
    const double* columns[] = {x.data(), y.data()};
    std::vector<std::string> expected;
    for (const char* text : texts) {
        Function f(text, {"x", "y"});
        std::vector<double> out(count);
        f.Evaluate(columns, 2, out.data(), count, 1);
        std::string bits;
        for (double v : out)
            bits += Bits(v);
        expected.push_back(bits);
    }
    const int callers = 4;
    std::vector<std::vector<std::string>> results(callers,
                                                  std::vector<std::string>(std::size(texts)));
    std::vector<std::thread> threads;
    for (int t = 0; t < callers; ++t) {
        threads.emplace_back([&, t] {
            for (std::size_t k = 0; k < std::size(texts); ++k) {
                const std::size_t i = (k + static_cast<std::size_t>(t)) % std::size(texts);
                Function f(texts[i], {"x", "y"});
                std::vector<double> out(count);
                f.Evaluate(columns, 2, out.data(), count, 0);
                for (double v : out)
                    results[t][i] += Bits(v);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < callers; ++t)
        for (std::size_t i = 0; i < std::size(texts); ++i)
            EXPECT_TRUE(expected[i] == results[t][i]) << "caller " << t << ": " << texts[i];
}

} // namespace

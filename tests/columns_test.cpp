// SPDX-License-Identifier: MIT
// Function::Evaluate over columns and on threads: the values of point calls, the variables
// as the calls leave them, the count of points evaluated, the reason of a failure, and the
// getters of what a Function was built with.
#include "Function.h"
#include "Limits.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Varnel::Math::Cancellation;
using Varnel::Math::Function;
using Varnel::Math::Limits;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

std::uint64_t Bits(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Point calls run on the engine's tree and arrays on the fast path, which may pass on the
// other of two NaNs that meet: NaN matches NaN here; the threads' test compares bits.
bool SameValue(double expected, double actual) {
    if (std::isnan(expected) || std::isnan(actual))
        return std::isnan(expected) && std::isnan(actual);
    return Bits(expected) == Bits(actual);
}

// Columns of count points in each variable: special values first, then random ones over
// many magnitudes, each column in another order.
std::vector<std::vector<double>> Columns(std::size_t columns, std::size_t count,
                                         unsigned seed = 7) {
    const double special[] = {0.0,   -0.0,    1.0,    -1.0, 0.5,   2.0,  -2.5,
                              1e300, -1e-300, 5e-324, kInf, -kInf, kNaN, 3.141592653589793,
                              100.0};
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> exponent(-8, 8);
    std::vector<std::vector<double>> out(columns, std::vector<double>(count));
    for (std::size_t k = 0; k < columns; ++k)
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t s = (i + 5 * k) % std::size(special);
            out[k][i] = i < 3 * std::size(special)
                            ? special[s]
                            : ((random() & 1) ? -1 : 1) * std::pow(10.0, exponent(random));
        }
    return out;
}

std::vector<const double*> Pointers(const std::vector<std::vector<double>>& columns) {
    std::vector<const double*> pointers;
    for (const std::vector<double>& column : columns)
        pointers.push_back(column.data());
    return pointers;
}

struct Case {
    const char* text;
    std::vector<std::string> names;
    std::size_t columns; // the variables past these keep the values set before the call
    bool fast;           // whether the text takes the fast path
};

const Case kCases[] = {
    {"sin(x) * cos(y)", {"x", "y"}, 2, true},
    {"x * y + z", {"x", "y", "z"}, 3, true},
    {"x < y ? x - y : hypot(x, y)", {"x", "y"}, 2, true},
    {"x^2 + k * y", {"x", "y", "k"}, 2, true},
    {"x + y", {"x", "y"}, 1, true},
    {"(x * y - 1) / (z + 2)", {"x", "y", "z"}, 3, true},
    {"var s := 0; for (var i := 0; i < 3; i += 1) { s += x * y; }; s", {"x", "y"}, 2, false},
    {"y := y + x; y", {"x", "y"}, 1, false},
};

TEST(EvaluateColumns, GivesWhatPointCallsGiveAndLeavesTheirVariables) {
    const std::size_t count = 3000;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        Function points(c.text, c.names);
        Function arrays(c.text, c.names);
        EXPECT_EQ(c.fast, arrays.FastPath());
        for (std::size_t k = c.columns; k < c.names.size(); ++k) {
            points.Set(c.names[k], 1.25);
            arrays.Set(c.names[k], 1.25);
        }
        const std::vector<std::vector<double>> columns = Columns(c.columns, count);
        std::vector<double> expected(count);
        std::vector<double> arguments(c.columns);
        for (std::size_t i = 0; i < count; ++i) {
            for (std::size_t k = 0; k < c.columns; ++k)
                arguments[k] = columns[k][i];
            expected[i] = points(arguments);
        }
        std::vector<double> results(count, -7.0);
        EXPECT_EQ(count,
                  arrays.Evaluate(Pointers(columns).data(), c.columns, results.data(), count));
        for (std::size_t i = 0; i < count; ++i)
            ASSERT_TRUE(SameValue(expected[i], results[i]))
                << "point " << i << ": " << expected[i] << " != " << results[i];
        for (const std::string& name : c.names)
            EXPECT_TRUE(SameValue(points.Get(name), arrays.Get(name))) << name;
        EXPECT_EQ(Function::Failure::None, arrays.LastFailure());
    }
}

TEST(EvaluateColumns, ResultsOverAColumnReadEachPointFirst) {
    // In place over either column, and one point after the first column, where each point
    // reads the result before it, as a loop of point calls does.
    // In place, the points are shared out over threads; over a shifted column they are not.
    const char* text = "x * 0.5 + y";
    const std::size_t count = 70000;
    for (const std::ptrdiff_t shift : {0, 1, 7}) {
        for (const std::size_t over : {0u, 1u}) {
            SCOPED_TRACE("shift " + std::to_string(shift) + " over " + std::to_string(over));
            std::vector<std::vector<double>> columns = Columns(2, count + shift, 3);
            std::vector<std::vector<double>> loop = columns;
            Function points(text, {"x", "y"});
            for (std::size_t i = 0; i < count; ++i)
                loop[over][i + shift] = points(loop[0][i], loop[1][i]);
            Function arrays(text, {"x", "y"});
            const double* pointers[] = {columns[0].data(), columns[1].data()};
            ASSERT_EQ(count, arrays.Evaluate(pointers, 2, columns[over].data() + shift, count, 4));
            for (std::size_t i = 0; i < count + shift; ++i)
                ASSERT_TRUE(SameValue(loop[over][i], columns[over][i])) << "point " << i;
            EXPECT_TRUE(SameValue(points.Get("x"), arrays.Get("x")));
        }
    }
}

TEST(EvaluateColumns, RefusedCallsEvaluateNothing) {
    Function f("x + y", {"x", "y"});
    const double x[] = {1, 2};
    double results[] = {5, 5};
    const double* one[] = {x};
    const double* withNull[] = {x, nullptr};
    const double* three[] = {x, x, x};
    EXPECT_EQ(0u, f.Evaluate(nullptr, 1, results, 2));
    EXPECT_EQ(0u, f.Evaluate(withNull, 2, results, 2));
    EXPECT_EQ(0u, f.Evaluate(one, 1, nullptr, 2));
    EXPECT_EQ(5.0, results[0]); // nothing written where an array is missing
    EXPECT_EQ(0u, f.Evaluate(three, 3, results, 2));
    EXPECT_TRUE(std::isnan(results[0]) && std::isnan(results[1]));
    f.Set("y", 10);
    EXPECT_EQ(2u, f.Evaluate(nullptr, 0, results, 2)); // no column: the stored values
    EXPECT_EQ(10.0, results[1]);
    Function moved(std::move(f));
    EXPECT_EQ(0u, f.Evaluate(one, 1, results, 2));
    EXPECT_TRUE(std::isnan(results[0]));
}

TEST(EvaluateThreads, GiveTheOneThreadsBits) {
    const std::size_t count = 300000;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        const std::vector<std::vector<double>> columns = Columns(c.columns, count, 11);
        Function one(c.text, c.names);
        std::vector<double> expected(count);
        ASSERT_EQ(count, one.Evaluate(Pointers(columns).data(), c.columns, expected.data(), count));
        for (const std::size_t threads : {0u, 2u, 3u, 8u}) {
            Function f(c.text, c.names);
            std::vector<double> results(count);
            ASSERT_EQ(count, f.Evaluate(Pointers(columns).data(), c.columns, results.data(), count,
                                        threads));
            ASSERT_EQ(0, std::memcmp(expected.data(), results.data(), count * sizeof(double)))
                << threads << " threads";
            for (const std::string& name : c.names)
                EXPECT_EQ(Bits(one.Get(name)), Bits(f.Get(name))) << name;
        }
    }
}

// A text of the fast path that costs about a microsecond a point.
std::string SlowText() {
    std::string text = "0";
    for (int i = 1; i <= 60; ++i)
        text += " + sin(x + " + std::to_string(i) + ") * exp(-y / " + std::to_string(i) + ")";
    return text;
}

TEST(EvaluateThreads, OneDeadlineForTheWholeCall) {
    Limits limits;
    limits.seconds = 0.1;
    Function f(SlowText(), {"x", "y"}, {}, {}, limits);
    ASSERT_TRUE(f.FastPath());
    const std::size_t count = 4000000;
    std::vector<double> x(count, 0.25), y(count, 0.5), results(count, 0.0);
    const double* columns[] = {x.data(), y.data()};
    for (const std::size_t threads : {1u, 4u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const auto start = std::chrono::steady_clock::now();
        const std::size_t done = f.Evaluate(columns, 2, results.data(), count, threads);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, 3.0);
        ASSERT_LT(done, count);
        EXPECT_EQ(Function::Failure::TimeLimit, f.LastFailure());
        EXPECT_EQ("time limit of 0.1 s exceeded", f.LastFailureReason());
        // The points evaluated are the first ones; the rest are NaN.
        for (std::size_t i = 0; i < done; ++i)
            ASSERT_FALSE(std::isnan(results[i])) << i;
        for (std::size_t i = done; i < count; ++i)
            ASSERT_TRUE(std::isnan(results[i])) << i;
        if (done > 0) {
            EXPECT_EQ(0.25, f.Get("x"));
        }
    }
    // The next call starts from a new deadline.
    EXPECT_EQ(1000u, f.Evaluate(columns, 2, results.data(), 1000, 4));
    EXPECT_EQ(Function::Failure::None, f.LastFailure());
    EXPECT_EQ("", f.LastFailureReason());
}

TEST(EvaluateThreads, CancellationStopsEveryThread) {
    Cancellation stop;
    Limits limits;
    limits.cancellation = &stop;
    Function f(SlowText(), {"x", "y"}, {}, {}, limits);
    const std::size_t count = 20000000 / 4;
    std::vector<double> x(count, 1.5), results(count);
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stop.Cancel();
    });
    const auto start = std::chrono::steady_clock::now();
    const std::size_t done = f.Evaluate(x.data(), results.data(), count, 0);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    canceller.join();
    EXPECT_LT(seconds, 3.0);
    EXPECT_LT(done, count);
    EXPECT_EQ(Function::Failure::Cancelled, f.LastFailure());
    EXPECT_EQ("evaluation cancelled", f.LastFailureReason());
    EXPECT_TRUE(std::isnan(f(1.0)));
    EXPECT_EQ(Function::Failure::Cancelled, f.LastFailure());
    stop.Reset();
    EXPECT_FALSE(std::isnan(f(1.0)));
    EXPECT_EQ(Function::Failure::None, f.LastFailure());
}

TEST(LastFailure, SaysWhyACallFailed) {
    Limits strings;
    strings.maxStringLength = 1000;
    Limits time;
    time.seconds = 0.05;
    Cancellation cancelled; // set once the text has compiled
    Limits watched;
    watched.cancellation = &cancelled;
    const struct {
        const char* text;
        Limits limits;
        Function::Failure failure;
        const char* reason; // how the reason starts
    } cases[] = {
        {"x / 0 - inf + 0 / 0", {}, Function::Failure::None, ""},
        {"var v[2] := {1, 2}; v[x + 5]", {}, Function::Failure::Fault, "run-time fault: "},
        {"var s := 'ab'; for (var i := 0; i < 30; i += 1) { s += s; }; x", strings,
         Function::Failure::Limit, "string"},
        {"while (x > 0) { x += 1 }", time, Function::Failure::TimeLimit,
         "time limit of 0.05 s exceeded"},
        {"x + 1", watched, Function::Failure::Cancelled, "evaluation cancelled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Function f(c.text, {"x"}, {}, {}, c.limits);
        if (c.failure == Function::Failure::Cancelled)
            cancelled.Cancel();
        EXPECT_TRUE(std::isnan(f(1.0)));
        EXPECT_EQ(c.failure, f.LastFailure());
        EXPECT_EQ(0u, f.LastFailureReason().rfind(c.reason, 0)) << f.LastFailureReason();
        // Over an array on the engine's tree: a fault is that point's NaN, the rest go on.
        const double x[] = {1.0, 2.0, 3.0};
        double results[3];
        const std::size_t done = f.Evaluate(x, results, 3);
        EXPECT_EQ(c.failure, f.LastFailure());
        const bool ends =
            c.failure == Function::Failure::TimeLimit || c.failure == Function::Failure::Cancelled;
        EXPECT_EQ(ends ? 0u : 3u, done);
    }
    // A call that succeeds clears what the last one left.
    Function g("var v[2] := {1, 2}; v[x]", {"x"});
    EXPECT_TRUE(std::isnan(g(9.0)));
    EXPECT_EQ(Function::Failure::Fault, g.LastFailure());
    EXPECT_EQ(2.0, g(1.0));
    EXPECT_EQ(Function::Failure::None, g.LastFailure());
    EXPECT_EQ("", g.LastFailureReason());
    // The calculus operations say so too.
    Function slow("var s := 0; for (var i := 0; i < 1e12; i += 1) { s += x; }; s", {"x"}, {}, {},
                  time);
    EXPECT_TRUE(std::isnan(slow.Derivative(1.0)));
    EXPECT_EQ(Function::Failure::TimeLimit, slow.LastFailure());
    EXPECT_FALSE(slow.IntegrateAdaptive(0, 1).converged);
    EXPECT_EQ(Function::Failure::TimeLimit, slow.LastFailure());
    EXPECT_FALSE(slow.DerivativeExact(1.0).converged);
    EXPECT_EQ(Function::Failure::TimeLimit, slow.LastFailure());
}

TEST(FunctionGetters, GiveWhatItWasBuiltWith) {
    Cancellation stop;
    Limits limits;
    limits.seconds = 2.5;
    limits.maxTextLength = 100;
    limits.maxVectorSize = 10;
    limits.maxStringLength = 20;
    limits.cancellation = &stop;
    Varnel::Math::UserFunctions functions;
    functions.Add("twice", [](double v) { return 2 * v; });
    Function f("twice(x) + a", {"x"}, {{"a", 1.5}, {"b", -2}}, functions, limits);
    const std::map<std::string, double> constants = {{"a", 1.5}, {"b", -2}};
    EXPECT_EQ(constants, f.Constants());
    ASSERT_EQ(1u, f.Functions().Entries().size());
    EXPECT_EQ("twice", f.Functions().Entries()[0].name);
    EXPECT_EQ(2.5, f.CallLimits().seconds);
    EXPECT_EQ(100u, f.CallLimits().maxTextLength);
    EXPECT_EQ(10u, f.CallLimits().maxVectorSize);
    EXPECT_EQ(20u, f.CallLimits().maxStringLength);
    EXPECT_EQ(&stop, f.CallLimits().cancellation);
    // A Function rebuilt from the getters is the same Function.
    Function again(f.Text(), f.VariableNames(), f.Constants(), f.Functions(), f.CallLimits());
    EXPECT_EQ(f(2.0), again(2.0));
    Function moved(std::move(f));
    EXPECT_TRUE(f.Constants().empty());
    EXPECT_TRUE(f.Functions().Entries().empty());
    EXPECT_EQ(0.0, f.CallLimits().seconds);
    EXPECT_EQ(nullptr, f.CallLimits().cancellation);
}

// A call over fewer columns than the one before reads the variables past them at their
// stored values, not at the earlier call's columns (on the calling thread and on several).
TEST(EvaluateColumns, FewerColumnsThanTheCallBeforeReadTheStoredValues) {
    for (const std::size_t threads : {std::size_t(1), std::size_t(4)}) {
        const std::size_t count = 200000;
        Function f("x * 2 + y", {"x", "y"});
        ASSERT_TRUE(f.FastPath());
        std::vector<double> x(count), y(count, 100), results(count);
        for (std::size_t i = 0; i < count; ++i)
            x[i] = static_cast<double>(i);
        const double* both[] = {x.data(), y.data()};
        f.Evaluate(both, 2, results.data(), count, threads);
        f.Set("y", 0.5); // y's column, still there, holds 100
        const double* first[] = {x.data()};
        ASSERT_EQ(count, f.Evaluate(first, 1, results.data(), count, threads));
        for (std::size_t i = 0; i < count; i += 997)
            EXPECT_EQ(x[i] * 2 + 0.5, results[i]) << threads << " threads, point " << i;
        ASSERT_EQ(count, f.Evaluate(nullptr, 0, results.data(), count, threads));
        EXPECT_EQ(f.Get("x") * 2 + 0.5, results[count - 1]) << threads;
    }
}

} // namespace

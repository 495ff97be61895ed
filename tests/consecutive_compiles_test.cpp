// SPDX-License-Identifier: MIT
// Function, NamesIn and the calculator compile on a parser their thread keeps. Nothing of
// one compile may reach the next: whatever ran before on the thread, a text compiles to
// the same values and fails with the same diagnostic as it does as the first compile of a
// new thread, whose parser is new.
#include "Calculator.h"
#include "Function.h"
#include "Limits.h"

#include "heavy_texts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using Varnel::Math::Calculator;
using Varnel::Math::Cancellation;
using Varnel::Math::CompileError;
using Varnel::Math::Function;
using Varnel::Math::Limits;
using Varnel::Math::NamesIn;

namespace {

// What a compile gave: the values at a few points, bit for bit, or the diagnostic and its
// position.
std::string Outcome(const std::string& text, const Limits& limits = {}) {
    std::ostringstream out;
    try {
        Function f(text, {"x"}, {{"a", 0.25}}, {}, limits);
        out << std::hexfloat;
        for (double x : {0.0, 0.5, 1.75, -3.0}) {
            const double value = f(x);
            std::uint64_t bits;
            std::memcpy(&bits, &value, sizeof bits);
            out << bits << ' ';
        }
    } catch (const CompileError& e) {
        out << "error at " << e.Position() << ": " << e.what();
    }
    return out.str();
}

// Runs work as the first thing a new thread does.
template <typename Work> auto OnNewThread(Work work) -> decltype(work()) {
    decltype(work()) result{};
    std::thread thread([&] { result = work(); });
    thread.join();
    return result;
}

// Texts that compile and texts that fail at each stage of the compile (the lexer, each
// token pass, the parser), with locals, vectors, strings and returns that a compile could
// leave behind for the next, and names that one text declares and another must not see.
const char* const kTexts[] = {
    "x^2",
    "sin(x)*exp(-x/3)+sqrt(x+1)",
    "var y := 2; y * x + a",
    "y * x",
    "var v[3] := {x, 2, 3}; v[1] + sum(v)",
    "var v[2]; v[0] := x; v[0] + v[1]",
    "var s := 'abc'; s[0:1] == 'ab' ? x : -x",
    "return [x + 1, 'text']",
    "if (x > 1) return [x]; x + 100",
    "x + 1",
    "var i := 0; for (var k := 0; k < 5; k += 1) { i += k * x; }; i",
    "",
    "1 +",
    "(x + 1",
    "1.2.3 + x",
    "x 2",
    "x + $",
    "var y := 1; var y := 2; y",
    "foo(x)",
    "var w[1000]; w[0] + x",
    "a := 3",
};

TEST(ConsecutiveCompiles, EachTextAsOnANewThreadWhateverCameBefore) {
    std::vector<std::string> fresh;
    for (const char* text : kTexts)
        fresh.push_back(OnNewThread([&] { return Outcome(text); }));
    // The fresh outcomes are not all alike: the table holds values and diagnostics.
    EXPECT_NE(fresh.front(), fresh.back());

    // Every ordered pair, on this thread's one parser.
    const std::size_t n = std::size(kTexts);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            SCOPED_TRACE(std::string("after '") + kTexts[i] + "': '" + kTexts[j] + "'");
            Outcome(kTexts[i]);
            EXPECT_EQ(Outcome(kTexts[j]), fresh[j]);
        }
}

TEST(ConsecutiveCompiles, NamesInLeavesNoResolverBehind) {
    const std::string fresh = OnNewThread([] { return Outcome("y * x + z"); });
    EXPECT_NE(fresh.find("Undefined symbol: 'y'"), std::string::npos) << fresh;
    EXPECT_EQ(NamesIn("y * x + z"), (std::vector<std::string>{"x", "y", "z"}));
    // Without the resolver y is unknown again, and a failed NamesIn changes nothing either.
    EXPECT_EQ(Outcome("y * x + z"), fresh);
    EXPECT_THROW(NamesIn("y * (x"), CompileError);
    EXPECT_EQ(Outcome("y * x + z"), fresh);
    EXPECT_EQ(NamesIn("q + 1"), (std::vector<std::string>{"q"}));
}

TEST(ConsecutiveCompiles, EachCompileHasItsOwnLimits) {
    Limits small;
    small.maxVectorSize = 10;
    const std::string text = "var w[100]; w[0] + x";
    const std::string refused = OnNewThread([&] { return Outcome(text, small); });
    const std::string accepted = OnNewThread([&] { return Outcome(text); });
    ASSERT_NE(refused, accepted);
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(Outcome(text, small), refused);
        EXPECT_EQ(Outcome(text), accepted);
    }

    Limits shortText;
    shortText.maxTextLength = 3;
    EXPECT_THROW(Function("x + 1", {"x"}, {}, {}, shortText), CompileError);
    EXPECT_EQ(Function("x + 1")(1), 2);
}

// A Function keeps the checks it compiled with; the next compile on the thread must not
// get them. A cancelled flag is what a leaked check would report.
TEST(ConsecutiveCompiles, ChecksStayWithTheirFunction) {
    Cancellation stop;
    Limits watched;
    watched.cancellation = &stop;
    Function first("var i := 0; while (i < 1000) { i += 1 }; i + x", {"x"}, {}, {}, watched);
    EXPECT_EQ(first(0), 1000);
    stop.Cancel();
    EXPECT_TRUE(std::isnan(first(0)));

    // Neither the compile (its compilation check) nor the loops (the loop check) of a
    // Function without limits watch the flag.
    Function second("var i := 0; while (i < 1000) { i += 1 }; i + x");
    EXPECT_EQ(second(1), 1001);
    // Nor does the calculator's.
    Calculator calculator;
    double value = 0;
    std::string reason;
    EXPECT_EQ(calculator.Run("var i := 0; while (i < 10) { i += 1 }; i", &value, &reason),
              Calculator::Outcome::Value)
        << reason;
    EXPECT_EQ(value, 10);
    // A compile stopped by the flag, then compiles that are not.
    try {
        Function("x + 1", {"x"}, {}, {}, watched);
        ADD_FAILURE() << "a cancelled compile succeeded";
    } catch (const CompileError& e) {
        EXPECT_STREQ(e.what(), "evaluation cancelled");
    }
    EXPECT_EQ(Outcome("x + 1"), OnNewThread([] { return Outcome("x + 1"); }));
    stop.Reset();
    EXPECT_EQ(Function("x * 3", {"x"}, {}, {}, watched)(2), 6);
}

TEST(ConsecutiveCompiles, CompileStoppedByTheTimeLimitThenNormalOnes) {
    // A limit the long compile goes over by far, and a short text's compile never reaches,
    // under the sanitizers on a loaded machine too.
    Limits limits;
    limits.seconds = 0.25;
    std::string longCompile;
    for (const heavy::Text& heavy : heavy::Texts())
        if (std::string(heavy.name) == "long compile")
            longCompile = heavy.text;
    ASSERT_FALSE(longCompile.empty());
    const auto start = std::chrono::steady_clock::now();
    try {
        Function stopped(longCompile, {"x"}, {}, {}, limits);
        ADD_FAILURE() << "the long compile finished within its limit";
    } catch (const CompileError& e) {
        EXPECT_NE(std::string(e.what()).find("time limit of 0.25 s exceeded"), std::string::npos)
            << e.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    // The same limits hold for the next compile from its own start.
    EXPECT_EQ(Function("x^2", {"x"}, {}, {}, limits)(3), 9);
    for (const char* text : kTexts)
        EXPECT_EQ(Outcome(text), OnNewThread([&] { return Outcome(text); })) << text;
}

// A calculator line that fails leaves nothing for a Function or for the next line, and what
// a line declares is kept for the next lines alone; the calculator's own names stay in its
// table alone.
TEST(ConsecutiveCompiles, CalculatorAndFunctionsTakeTurns) {
    Calculator calculator;
    double value = 0;
    std::string reason;
    const auto run = [&](const std::string& line) { return calculator.Run(line, &value, &reason); };
    EXPECT_EQ(run("y := 4"), Calculator::Outcome::Defined);
    EXPECT_EQ(Outcome("y * x"), OnNewThread([] { return Outcome("y * x"); }));
    EXPECT_EQ(run("(1 + "), Calculator::Outcome::Failed);
    const std::string failed = reason;
    EXPECT_EQ(Outcome("x + 1"), OnNewThread([] { return Outcome("x + 1"); }));
    EXPECT_EQ(run("(1 + "), Calculator::Outcome::Failed);
    EXPECT_EQ(reason, failed);
    // A declaration of a line is kept for the calculator's later lines, and there alone:
    // a Function compiled after it does not see it.
    EXPECT_EQ(run("y + 1; var z := 5; z * y"), Calculator::Outcome::Value);
    EXPECT_EQ(value, 20);
    EXPECT_EQ(run("z"), Calculator::Outcome::Value) << reason;
    EXPECT_EQ(value, 5);
    EXPECT_EQ(Outcome("z * x"), OnNewThread([] { return Outcome("z * x"); }));
    EXPECT_NE(Outcome("z * x").find("Undefined symbol: 'z'"), std::string::npos)
        << Outcome("z * x");
    // integrate compiles its text while the line runs.
    EXPECT_EQ(run("integrate('y * x', 'x', 0, 1)"), Calculator::Outcome::Value) << reason;
    EXPECT_NEAR(value, 2, 1e-12);
    EXPECT_EQ(Function("x - 1")(1), 0);
}

// Each thread compiles on its own parser: many threads compiling at once get what one
// thread gets, and a Function may be destroyed on another thread than the one that
// compiled it while that thread goes on compiling.
TEST(ConsecutiveCompiles, ThreadsCompileApartAndFunctionsMoveBetweenThem) {
    std::vector<std::string> expected;
    for (const char* text : kTexts)
        expected.push_back(OnNewThread([&] { return Outcome(text); }));

    const int kThreads = 4;
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round)
                for (std::size_t i = 0; i < std::size(kTexts); ++i) {
                    const std::size_t k = (i + t * 5 + round) % std::size(kTexts);
                    if (Outcome(kTexts[k]) != expected[k])
                        ++mismatches[t];
                }
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(mismatches[t], 0) << "thread " << t;

    // Functions compiled here, each destroyed on another thread while this one compiles
    // the next.
    for (int round = 0; round < 50; ++round) {
        auto f = std::make_unique<Function>("x * 2 + a", std::vector<std::string>{"x"},
                                            std::map<std::string, double>{{"a", 1}});
        std::thread destroyer([&f] {
            EXPECT_EQ((*f)(2), 5);
            f.reset();
        });
        EXPECT_EQ(Function("x^2")(3), 9);
        destroyer.join();
    }
}

} // namespace

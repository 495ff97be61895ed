// SPDX-License-Identifier: MIT
// A time limit bounds every text, whatever it spends its time on (heavy_texts.h), through
// every operation of the library and through varnel-calc; a cancellation ends a call from
// another thread or a signal handler; the string length limit refuses long strings; one
// Compute gives both the value and the reason. The precise figure for how close to its
// limit a call ends is measured by bench/limits_table; here the bound is generous, so that
// a loaded machine never fails the test.
#include "Expression.h"
#include "Function.h"
#include "heavy_texts.h"
#include "limited_operations.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <csignal>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <sys/time.h>

using heavy::Cost;
using heavy::Operation;
using heavy::Operations;
using Varnel::Math::Cancellation;
using Varnel::Math::CompileError;
using Varnel::Math::Expression;
using Varnel::Math::Function;
using Varnel::Math::Limits;

namespace heavy {
// The name, not the bytes, in test output.
void PrintTo(const Text& text, std::ostream* out) {
    *out << text.name;
}
} // namespace heavy

namespace {

// Sanitizers slow everything down, and their allocators poison and unpoison the shadow of
// a huge block (the 1.6 GB vector) in one piece, out of reach of any check.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double kSlowdown = 10;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr double kSlowdown = 10;
#else
constexpr double kSlowdown = 1;
#endif
#else
constexpr double kSlowdown = 1;
#endif

constexpr double kLimit = 0.25;
constexpr double kBound = 4 * kLimit * kSlowdown;

Limits TimeLimit(double seconds) {
    Limits limits;
    limits.seconds = seconds;
    return limits;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Every operation on every text ends with its failure value well within the bound.
class EveryText : public testing::TestWithParam<heavy::Text> {};

TEST_P(EveryText, EveryOperationEndsNearTheLimit) {
    const heavy::Text& text = GetParam();
    for (const Operation& operation : Operations()) {
        if (!operation.Applies(text))
            continue;
        SCOPED_TRACE(operation.name);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(operation.fails(text.text, TimeLimit(kLimit)));
        EXPECT_LT(SecondsSince(start), kBound);
    }
}

// The program, with an argument and on standard input: one line naming the limit, status
// 1, and nothing on standard output. Texts longer than an argument may be are given on
// standard input only.
TEST_P(EveryText, TheProgramEndsNearTheLimit) {
    const heavy::Text& text = GetParam();
    if (text.cost == Cost::Repeated)
        return;
    const std::string program = "var x := 0.5; " + text.text;
    const std::string timeout = "--timeout=0.25"; // kLimit
    const std::string message = "time limit of 0.25 s exceeded\n";
    if (program.size() < 100000) {
        const auto start = std::chrono::steady_clock::now();
        const Outcome run = RunProgram(VARNEL_CALC, {timeout, program});
        EXPECT_LT(SecondsSince(start), kBound);
        EXPECT_EQ("", run.out);
        EXPECT_EQ("varnel-calc: " + message, run.err);
        EXPECT_EQ(1, run.status);
    }
    const auto start = std::chrono::steady_clock::now();
    const Outcome run = RunProgramWithInput(VARNEL_CALC, {timeout, "-"}, "1+1\n" + program + "\n");
    EXPECT_LT(SecondsSince(start), kBound);
    EXPECT_EQ("2\n", run.out);
    EXPECT_EQ("varnel-calc: line 2: " + message, run.err);
    EXPECT_EQ(1, run.status);
}

INSTANTIATE_TEST_SUITE_P(HeavyTexts, EveryText, testing::ValuesIn(heavy::Texts()),
                         [](const testing::TestParamInfo<heavy::Text>& info) {
                             std::string name;
                             for (const char c : std::string(info.param.name))
                                 if (std::isalnum(static_cast<unsigned char>(c)))
                                     name += c;
                             return name;
                         });

// A generous limit changes no value, bit for bit, on texts that do each kind of work.
TEST(TimeBound, GenerousLimitKeepsEveryValue) {
    const char* const texts[] = {
        "var v[1000] := [x]; var w[1000]; w := 2 * v + sin(v); sum(w) + min(w) + max(w)",
        "var s := 'abc'; var t := s + s; s += t; (s like '*ca?c') + (t < s) + s[] + x",
        "var s := 0; for (var i := 0; i < 1000; i += 1) { s += i * x }; s",
        "var a := 'xyz'; var n := 0; var i := 0; while (i < 100) { n += ('y' in a); i += 1 }; n",
    };
    Expression plain;
    Expression limited;
    limited.SetLimits(TimeLimit(600));
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const double expected = plain.Execute(text, 0.75, "x");
        EXPECT_FALSE(std::isnan(expected));
        EXPECT_EQ(expected, limited.Execute(text, 0.75, "x"));
        Function f(text, {"x"}, {}, {}, TimeLimit(600));
        EXPECT_EQ(expected, f(0.75));
        EXPECT_EQ(plain.Derivative(text, 0.75, "x"), f.Derivative(0.75));
    }
}

// Checks 40 ms apart, under a limit longer than the few seconds after which the coarse
// clock's helper parks when nothing touches it: the clock must still advance, or the call
// runs until the 256th check reads the steady clock (10 s here). Each operation runs one
// deadline over every sample of the slow function.
TEST(TimeBound, SlowUserFunctionEndsNearALongLimit) {
    constexpr double kLong = 4.5;
    const Varnel::Math::UserFunctions slow =
        Varnel::Math::UserFunctions().Add("slow", [](double v) {
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            return v;
        });
    const struct {
        const char* what;
        const char* text;
        std::function<bool(Function&)> fails;
    } cases[] = {
        {"operator() of a loop", "var i := 0; while (i < 1) { slow(x) }; i",
         [](Function& f) { return std::isnan(f(1)); }},
        {"Evaluate of a loop", "var i := 0; while (i < 1) { slow(x) }; i",
         [](Function& f) {
             const double in[3] = {1, 2, 3};
             double out[3] = {0, 0, 0};
             f.Evaluate(in, out, 3);
             return std::isnan(out[0]) && std::isnan(out[2]);
         }},
        {"Integrate of a slow text", "slow(x) * x",
         [](Function& f) { return std::isnan(f.Integrate(0, 1)); }},
    };
    // The cases run side by side, each in a thread of its own, so that the test takes the
    // limit once; each thread checks only its own deadline.
    std::vector<std::thread> threads;
    std::vector<double> seconds(std::size(cases), 0);
    std::vector<int> failed(std::size(cases), 0);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        threads.emplace_back([&, i] {
            Function f(cases[i].text, {"x"}, {}, slow, TimeLimit(kLong));
            const auto start = std::chrono::steady_clock::now();
            failed[i] = cases[i].fails(f);
            seconds[i] = SecondsSince(start);
        });
    for (std::thread& thread : threads)
        thread.join();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_TRUE(failed[i]);
        EXPECT_GT(seconds[i], kLong - 0.05);
        EXPECT_LT(seconds[i], kLong + 1.5 * kSlowdown);
    }
}

// A call of a Function sets its deadline once, as it starts: the samples of a calculus
// operation, about 0.2 s each here, all count toward it, and the operation ends near the
// limit instead of a limit after each sample.
TEST(TimeBound, CalculusOfASlowTextHasOneDeadline) {
    std::string text;
    for (const heavy::Text& t : heavy::Texts())
        if (t.cost == Cost::Repeated)
            text = t.text;
    ASSERT_FALSE(text.empty());
    const struct {
        const char* what;
        Varnel::Math::Estimate (*run)(Function&);
    } cases[] = {
        {"Root", [](Function& f) { return f.Root(-1, 2.5); }},
        {"Minimum", [](Function& f) { return f.Minimum(0.1, 3); }},
        {"IntegrateAdaptive", [](Function& f) { return f.IntegrateAdaptive(0, 1); }},
        {"DerivativeAdaptive", [](Function& f) { return f.DerivativeAdaptive(0.5, 2); }},
    };
    Function f(text, {"x"}, {}, {}, TimeLimit(kLimit));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto start = std::chrono::steady_clock::now();
        const Varnel::Math::Estimate estimate = c.run(f);
        const double seconds = SecondsSince(start);
        EXPECT_FALSE(estimate.converged);
        EXPECT_TRUE(std::isnan(estimate.value));
        EXPECT_LT(seconds, kBound);
    }
}

// A cancellation ends a running call from another thread, ends at once a call that starts
// after it, and lets calls run again once reset.
TEST(Cancellation, EndsRunningAndLaterCalls) {
    const char* const endless = "var i := 0; while (i < 1) { i *= 1 }; i";
    Cancellation stop;
    Limits limits;
    limits.cancellation = &stop;
    Expression e;
    e.SetLimits(limits);
    Function f("var i := x; while (i < 1) { i *= 1 }; i", {"x"}, {}, {}, limits);

    std::thread canceller([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stop.Cancel();
    });
    const auto start = std::chrono::steady_clock::now();
    double result = 7;
    std::string reason;
    EXPECT_FALSE(e.Compute(endless, &result, &reason));
    canceller.join();
    EXPECT_LT(SecondsSince(start), kBound);
    EXPECT_EQ(7, result);
    EXPECT_EQ("evaluation cancelled", reason);

    EXPECT_TRUE(stop.Cancelled());
    EXPECT_TRUE(std::isnan(f(0.5)));
    EXPECT_TRUE(std::isnan(f.IntegrateAdaptive(0, 1).value));
    EXPECT_TRUE(std::isnan(e.Execute("var s := 'ab'; s += s; s[]")));
    stop.Reset();
    EXPECT_EQ(2, f(2));
    EXPECT_EQ(4, e.Execute("var s := 'ab'; s += s; s[]"));
}

Cancellation* signalled = nullptr;

// A signal handler may cancel: the flag is a lock-free atomic.
TEST(Cancellation, FromASignalHandler) {
    Cancellation stop;
    signalled = &stop;
    struct sigaction action = {};
    action.sa_handler = [](int) { signalled->Cancel(); };
    sigemptyset(&action.sa_mask);
    struct sigaction previous = {};
    ASSERT_EQ(0, sigaction(SIGALRM, &action, &previous));
    itimerval timer = {};
    timer.it_value.tv_usec = 50000;
    ASSERT_EQ(0, setitimer(ITIMER_REAL, &timer, nullptr));

    Limits limits;
    limits.cancellation = &stop;
    Function f("var v[100000]; var n := 0; while (n >= 0) { v += 1; n += 1 }; n", {"x"}, {}, {},
               limits);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(std::isnan(f()));
    EXPECT_LT(SecondsSince(start), kBound);
    sigaction(SIGALRM, &previous, nullptr);
    signalled = nullptr;
}

// Compute gives value (NaN: fails) and the reason error, and Diagnose the same reason.
void ExpectComputes(Expression& e, const std::string& text, double value,
                    const std::string& error) {
    double result = 0;
    std::string reason;
    const bool computed = e.Compute(text, &result, &reason);
    EXPECT_EQ(!std::isnan(value), computed);
    if (computed) {
        EXPECT_EQ(value, result);
    }
    EXPECT_EQ(error, reason);
    EXPECT_EQ(error, e.Diagnose(text));
}

// Strings past the length limit are refused where they are built, with a reason that says
// so; shorter ones are unaffected.
TEST(StringLimit, LongerStringsFail) {
    Limits limits;
    limits.maxStringLength = 1000;
    Expression e;
    e.SetLimits(limits);
    struct Case {
        const char* text;
        double value;      // NaN where the text fails
        const char* error; // Diagnose's line where it fails
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {"var s := 'ab'; for (var i := 0; i < 8; i += 1) { s += s }; s[]", 512, ""},
        {"var s := 'ab'; for (var i := 0; i < 9; i += 1) { s += s }; s[]", nan,
         "string of 1024 bytes exceeds the limit of 1000 bytes"},
        {"var s := 'ab'; for (var i := 0; i < 8; i += 1) { s := s + s }; (s + s)[]", nan,
         "string of 1024 bytes exceeds the limit of 1000 bytes"},
        {"var s := 'abcdefg'; for (var i := 0; i < 7; i += 1) { s += s }; (s + 'x')[]", 897, ""},
        {"var s := 'abcdefg'; for (var i := 0; i < 7; i += 1) { s += s }; (s + s)[]", nan,
         "string of 1792 bytes exceeds the limit of 1000 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ExpectComputes(e, c.text, c.value, c.error);
    }
    Function f("var s := 'ab'; for (var i := 0; i < x; i += 1) { s += s }; s[]", {"x"}, {}, {},
               limits);
    EXPECT_EQ(512, f(8));
    EXPECT_TRUE(std::isnan(f(9)));
}

// Literals joined by + are joined while the text compiles; past the limit the text fails
// with the reason that the same concatenation gives when it runs.
TEST(StringLimit, FoldedLiteralsFailAsAtRunTime) {
    Limits limits;
    limits.maxStringLength = 1000;
    Expression e;
    e.SetLimits(limits);
    const auto quoted = [](std::size_t length, char c) {
        return "'" + std::string(length, c) + "'";
    };
    struct Case {
        std::string text;
        double value; // NaN where the text fails
        std::string error;
    };
    const double nan = std::nan("");
    const std::string over = "string of 1100 bytes exceeds the limit of 1000 bytes";
    const Case cases[] = {
        {"(" + quoted(600, 'a') + " + " + quoted(400, 'b') + ")[]", 1000, ""},
        {"(" + quoted(600, 'a') + " + " + quoted(500, 'b') + ")[]", nan, over},
        {"(" + quoted(400, 'a') + " + " + quoted(400, 'b') + " + " + quoted(300, 'c') + ")[]", nan,
         over},
        {"var s := " + quoted(600, 'a') + " + " + quoted(500, 'b') + "; 1", nan, over},
        {quoted(600, 'a') + " + " + quoted(500, 'b') + " == 'x'", nan, over},
        // the same concatenation at run time
        {"var s := " + quoted(600, 'a') + "; (s + " + quoted(500, 'b') + ")[]", nan, over},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60) + "...");
        ExpectComputes(e, c.text, c.value, c.error);
    }
    // A Function of such a text is refused with the same reason; without the limit it
    // compiles.
    const std::string folded = "(" + quoted(600, 'a') + " + " + quoted(500, 'b') + ")[] + x";
    try {
        Function f(folded, {"x"}, {}, {}, limits);
        ADD_FAILURE() << "compiled past the string length limit";
    } catch (const CompileError& error) {
        EXPECT_EQ(over, error.what());
    }
    EXPECT_EQ(1101, Function(folded, {"x"})(1));
}

// One Compute gives the value and the reason together, as Compute and Diagnose do apart.
TEST(ComputeWithReason, AgreesWithComputeAndDiagnose) {
    Expression e;
    const char* const texts[] = {"1+2", "2*", "var v[2]; v[x]", "1/0", "undefined_name + 1"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        double alone = 0;
        const bool computed = e.Compute(text, &alone);
        double together = 0;
        std::string reason = "stale";
        EXPECT_EQ(computed, e.Compute(text, &together, &reason));
        EXPECT_EQ(e.Diagnose(text), reason);
        if (computed) {
            EXPECT_EQ(alone, together);
        }
    }
    std::string reason;
    EXPECT_FALSE(e.Compute("1+2", nullptr, &reason));
    EXPECT_FALSE(reason.empty());
    double result = 0;
    EXPECT_TRUE(e.Compute("1+2", &result, nullptr));
    EXPECT_EQ(3, result);
}

// NamesIn runs under limits too.
TEST(NamesInLimits, TextLengthAndTime) {
    Limits limits;
    limits.maxTextLength = 5;
    EXPECT_EQ(std::vector<std::string>({"a", "b"}), Varnel::Math::NamesIn("a + b", limits));
    try {
        Varnel::Math::NamesIn("a + b + c", limits);
        ADD_FAILURE() << "no CompileError";
    } catch (const CompileError& e) {
        EXPECT_STREQ("text of 9 bytes exceeds the limit of 5 bytes", e.what());
    }
}

// The program's size limits: options before the expression, values that are refused.
TEST(ProgramLimits, SizeOptions) {
    const Outcome longString =
        RunProgram(VARNEL_CALC, {"--max-string-length=100", "var s := 'ab'; s += s; s += s; s[]"});
    EXPECT_EQ("8", longString.out);
    EXPECT_EQ(0, longString.status);
    const Outcome tooLong =
        RunProgram(VARNEL_CALC, {"--max-string-length=100",
                                 "var s := 'ab'; for (var i := 0; i < 9; i += 1) { s += s }; 1"});
    EXPECT_EQ("varnel-calc: string of 128 bytes exceeds the limit of 100 bytes\n", tooLong.err);
    EXPECT_EQ(1, tooLong.status);
    const Outcome bigVector =
        RunProgram(VARNEL_CALC, {"--max-vector-size=10", "--timeout=5", "var v[11]; 1"});
    EXPECT_EQ(0u, bigVector.err.find("varnel-calc: ERR160 - "));
    EXPECT_EQ(1, bigVector.status);
    EXPECT_EQ("10", RunProgram(VARNEL_CALC, {"--max-vector-size=10", "var v[10]; v[]"}).out);
    struct Refused {
        const char* argument;
        const char* error;
    };
    const Refused refused[] = {
        {"--max-vector-size=0", "--max-vector-size needs a whole number of elements above 0, "
                                "as in --max-vector-size=100000"},
        {"--max-vector-size=-5", "--max-vector-size needs a whole number of elements above 0, "
                                 "as in --max-vector-size=100000"},
        {"--max-vector-size=1e3", "--max-vector-size needs a whole number of elements above 0, "
                                  "as in --max-vector-size=100000"},
        {"--max-string-length=", "--max-string-length needs a whole number of bytes above 0, "
                                 "as in --max-string-length=65536"},
        {"--max-string-length=99999999999999999999999", "--max-string-length needs a whole "
                                                        "number of bytes above 0, as in "
                                                        "--max-string-length=65536"},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.argument);
        const Outcome run = RunProgram(VARNEL_CALC, {r.argument, "1"});
        EXPECT_EQ(std::string("varnel-calc: ") + r.error + "\n", run.err);
        EXPECT_EQ(1, run.status);
        EXPECT_EQ("", run.out);
    }
}

} // namespace

// SPDX-License-Identifier: MIT
// Limits on one call: time (compile and evaluation together), text length and vector size,
// for Expression, Function and varnel-calc. With no limits set every operation behaves as
// before; a call over a limit gives its failure value and Diagnose names the limit.
#include "Expression.h"
#include "Function.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>

using Varnel::Math::CompileError;
using Varnel::Math::Expression;
using Varnel::Math::Function;
using Varnel::Math::Limits;

namespace {

Limits TimeLimit(double seconds) {
    Limits limits;
    limits.seconds = seconds;
    return limits;
}

const char* const kEndless = "var i; while (i < 1) {}";
const char* const kEndlessNested =
    "var s := 0; for (var i := 0; i < 1e15; i += 1) { for (var j := 0; j < 1e15; j += 1) "
    "{ s += 1 } }; s";
const char* const kEndlessRepeat = "var i := 0; repeat i += 1; until (i < 0); i";

// Endless loops, plain and nested, end as failures under a time limit.
TEST(TimeLimit, EndlessLoopsFail) {
    Expression e;
    e.SetLimits(TimeLimit(0.05));
    for (const char* text : {kEndless, kEndlessNested, kEndlessRepeat}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(std::isnan(e.Execute(text)));
        double result = -1;
        EXPECT_FALSE(e.Compute(text, &result));
        EXPECT_EQ(-1, result);
        EXPECT_EQ("time limit of 0.05 s exceeded", e.Diagnose(text));
    }
    // A loop whose value is not the text's runs only when it has an effect.
    const char* const calculus = "var n := 0; while (x < 1e300) { n += 1 }; x";
    EXPECT_TRUE(std::isnan(e.Derivative(calculus, 1, "x")));
    EXPECT_TRUE(std::isnan(e.DerivativeThird(calculus, 1, "x")));
}

// Integrate's 3,000,000 evaluations of a text without loops are bounded too: this text's
// take several times the limit on any machine, while compiling it takes a small part.
TEST(TimeLimit, IntegrateIsBounded) {
    const char* const text = "sin(x) * cos(x) * exp(x) * log(x + 2) * sqrt(x + 1) * tanh(x) * "
                             "erf(x) * atan(x) * cosh(x) * asinh(x)";
    Expression e;
    e.SetLimits(TimeLimit(0.05));
    EXPECT_TRUE(std::isnan(e.Integrate(text, 0, "x", 0, 1)));
    Function f(text, {"x"}, {}, {}, TimeLimit(0.05));
    f.Set("x", 0.5);
    EXPECT_TRUE(std::isnan(f.Integrate(0, 1)));
    EXPECT_EQ(0.5, f.Get("x"));
}

// A generous limit changes no result, bit for bit.
TEST(TimeLimit, GenerousLimitGivesTheSameValues) {
    Expression limited;
    limited.SetLimits(TimeLimit(600));
    Expression plain;
    const std::string loop = "var s := 0; for (var i := 0; i < 100000; i += 1) { s += i / 7 }; s";
    EXPECT_EQ(plain.Execute(loop), limited.Execute(loop));
    EXPECT_EQ(plain.Integrate("sin(x) * x", 0, "x", 0, 2),
              limited.Integrate("sin(x) * x", 0, "x", 0, 2));
    EXPECT_EQ(plain.Derivative("x^3", 2, "x"), limited.Derivative("x^3", 2, "x"));
    Function f("x^2 + 1", {"x"}, {}, {}, TimeLimit(600));
    EXPECT_EQ(plain.Integrate("x^2 + 1", 0, "x", -1, 3), f.Integrate(-1, 3));
    EXPECT_EQ(5, f(2));
}

// A compile that outlasts the limit stops and says so.
TEST(TimeLimit, LongCompileStops) {
    std::string text;
    for (int i = 0; i < 50000; ++i)
        text += "1+";
    text += "1";
    Expression e;
    e.SetLimits(TimeLimit(0.001));
    EXPECT_EQ("time limit of 0.001 s exceeded", e.Diagnose(text));
    EXPECT_THROW(Function(text, {"x"}, {}, {}, TimeLimit(0.001)), CompileError);
}

// A Function starts every call with a new deadline: after a call that ran out of time, a
// quick one still gives its value.
TEST(TimeLimit, FunctionCallsEachHaveTheirTime) {
    Function f("var i := 0; while (x > 0 and i < 1) { i := 0 }; x + 1", {"x"}, {}, {},
               TimeLimit(0.05));
    EXPECT_TRUE(std::isnan(f(1)));
    EXPECT_EQ(0, f(-1));
    EXPECT_TRUE(std::isnan(f(2)));
    EXPECT_EQ(-1, f(-2));
    const double in[] = {-3, 4};
    double out[2];
    f.Evaluate(in, out, 2);
    EXPECT_EQ(-2, out[0]);
    EXPECT_TRUE(std::isnan(out[1]));
    Function copy(f);
    EXPECT_TRUE(std::isnan(copy(5)));
}

// Limits are the object's own: a thread under a time limit does not limit another.
TEST(TimeLimit, ThreadsKeepTheirOwnLimits) {
    double limited = 0;
    double free = 0;
    std::thread a([&] {
        Expression e;
        e.SetLimits(TimeLimit(0.05));
        limited = e.Execute(kEndless);
    });
    std::thread b([&] {
        Expression e;
        free = e.Execute("var s := 0; for (var i := 0; i < 300000; i += 1) { s += 1 }; s");
    });
    a.join();
    b.join();
    EXPECT_TRUE(std::isnan(limited));
    EXPECT_EQ(300000, free);
}

TEST(TextLimit, LongerTextsFail) {
    Limits limits;
    limits.maxTextLength = 10;
    Expression e;
    e.SetLimits(limits);
    EXPECT_EQ(6, e.Execute("1+2+3"));
    EXPECT_EQ(10, e.Execute("1+2+3+2+2"));
    EXPECT_TRUE(std::isnan(e.Execute("1+2+3+2+2+0")));
    EXPECT_EQ("text of 11 bytes exceeds the limit of 10 bytes", e.Diagnose("1+2+3+2+2+0"));
    EXPECT_THROW(Function("x+2+3+2+2+0", {"x"}, {}, {}, limits), CompileError);
}

TEST(VectorLimit, LargerVectorsFail) {
    Limits limits;
    limits.maxVectorSize = 100;
    Expression e;
    e.SetLimits(limits);
    EXPECT_EQ(100, e.Execute("var v[100]; v[]"));
    EXPECT_TRUE(std::isnan(e.Execute("var v[101]; v[]")));
    EXPECT_EQ(0u, e.Diagnose("var v[101]; v[]").find("ERR160 - "));
    EXPECT_EQ(2000, Expression().Execute("var v[2000]; v[]"));
}

TEST(Limits, DefaultsLimitNothing) {
    const Limits none = Expression().GetLimits();
    EXPECT_EQ(0, none.seconds);
    EXPECT_EQ(0u, none.maxTextLength);
    EXPECT_EQ(0u, none.maxVectorSize);
    Expression e;
    e.SetLimits(TimeLimit(2));
    EXPECT_EQ(2, e.GetLimits().seconds);
}

Outcome RunCalc(const std::vector<std::string>& args) {
    return RunProgram(VARNEL_CALC, args);
}

TEST(ProgramTimeout, EndsAnEndlessText) {
    const Outcome endless = RunCalc({"--timeout=0.1", kEndless});
    EXPECT_EQ("", endless.out);
    EXPECT_EQ("varnel-calc: time limit of 0.1 s exceeded\n", endless.err);
    EXPECT_EQ(1, endless.status);

    const Outcome quick = RunCalc({"--timeout=5", "1+1"});
    EXPECT_EQ("2", quick.out);
    EXPECT_EQ(0, quick.status);

    for (const char* bad : {"--timeout=", "--timeout=0", "--timeout=-1", "--timeout=x",
                            "--timeout=1s", "--timeout=inf"}) {
        SCOPED_TRACE(bad);
        const Outcome refused = RunCalc({bad, "1+1"});
        EXPECT_EQ("", refused.out);
        EXPECT_EQ("varnel-calc: --timeout needs a number of seconds above 0, as in "
                  "--timeout=0.5\n",
                  refused.err);
        EXPECT_EQ(1, refused.status);
    }
    // Texts that look like options are still expressions after "--", and "-1" is one.
    EXPECT_EQ("-1", RunCalc({"--timeout=5", "-1"}).out);
}

} // namespace

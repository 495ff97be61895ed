// SPDX-License-Identifier: MIT
// Compute with x, y and z, Diagnose, and texts that would fault inside the engine.
#include "Expression.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using Varnel::Math::Expression;

namespace {

const double kSentinel = -12345.5;

// Calls the overload that supplies `count` of x = 2, y = 3, z = 5.
bool ComputeWith(Expression& expression, int count, const std::string& text, double* result) {
    switch (count) {
    case 0:
        return expression.Compute(text, result);
    case 1:
        return expression.Compute(text, 2, result);
    case 2:
        return expression.Compute(text, 2, 3, result);
    default:
        return expression.Compute(text, 2, 3, 5, result);
    }
}

TEST(Compute, OverloadsOfferXYZ) {
    const struct {
        const char* text;
        int fewestNames; // the overload with this many names is the first that compiles it
        double value;
    } cases[] = {
        {"1/3", 0, 1.0 / 3.0}, {"pi", 0, 3.141592653589793},
        {"x+1", 1, 3},         {"X*x", 1, 4},
        {"x*y", 2, 6},         {"x*y*z + pi", 3, 30 + 3.141592653589793},
        {"z", 3, 5},
    };
    Expression expression;
    for (const auto& c : cases) {
        for (int count = 0; count <= 3; ++count) {
            SCOPED_TRACE(std::string(c.text) + " with names: " + std::to_string(count));
            double result = kSentinel;
            const bool ok = ComputeWith(expression, count, c.text, &result);
            EXPECT_EQ(count >= c.fewestNames, ok);
            EXPECT_EQ(ok ? c.value : kSentinel, result);
        }
    }
}

TEST(Compute, FailureLeavesResultAlone) {
    Expression expression;
    for (const char* text : {"", "1+", "x := 1", "a", "pi := 1", "(1"}) {
        for (int count = 0; count <= 3; ++count) {
            SCOPED_TRACE(std::string(text) + " with names: " + std::to_string(count));
            double result = kSentinel;
            EXPECT_FALSE(ComputeWith(expression, count, text, &result));
            EXPECT_EQ(kSentinel, result);
        }
    }
}

// A text that compiles to NaN still succeeds: the NaN is the value.
TEST(Compute, NaNValueIsASuccess) {
    Expression expression;
    double result = kSentinel;
    EXPECT_TRUE(expression.Compute("sqrt(-1)", &result));
    EXPECT_TRUE(std::isnan(result));
}

TEST(Compute, NullResultIsRefused) {
    Expression expression;
    for (int count = 0; count <= 3; ++count) {
        EXPECT_FALSE(ComputeWith(expression, count, "1", nullptr));
        EXPECT_FALSE(ComputeWith(expression, count, "1+", nullptr));
    }
}

TEST(Diagnose, ExplainsFailures) {
    const struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {"1/3", ""},
        {"", "ERR001 - Empty expression!"},
        {"x+1", "ERR234 - Undefined symbol: 'x' (at position 1)"},
        {"1+", "ERR242 - Premature end of expression[1] (at position 3)"},
        {"var v[1]; var i := 9; v[i] := 1", "run-time fault: vector index out of range"},
        {"const var x", "refused: a constant must be given a value with ':=' (at position 1)"},
    };
    Expression expression;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.reason, expression.Diagnose(c.text));
    }
}

// Texts that, compiled and run as the engine does by default, read or write outside
// memory, dereference null or throw out of the engine. Each must fail cleanly in every
// operation; the sanitizer build proves no memory is touched on the way.
TEST(UnsafeText, FailsCleanly) {
    const char* const texts[] = {
        "var v[1]; var i := 9; v[i] := 1",
        "var v[1]; var i := 1e9; v[i]",
        "var v[1]; var i := -1; v[i]",
        "var v[3]; var i := 3; v[i] += 2",
        "var s := ''; var i := 1e9; s[i:i] := 'a'",
        "var s := ''; s[1:1] == 'a'",
        "var s := 'abc'; var i := 5; s[0:i] == 'a'",
        "var v[2]; swap(v[0], v[])",
        "var v[2]; swap(v[], v[1])",
        "var x[4]; var z[3]; z := -x",
        "var x[4]; var z[3]; z := x + 1",
        "var x[4]; var z[3]; z := (x)",
        "var x[2 + 2]; var z[3]; z := -x",
        "var X[4]; var z[3]; z := abs(x)",
        "var x[0.4e1]; var z[3]; z := -x",
        "var x[4] := {1, 2, 3, 4}; var z[3] := x + 1; z[0]",
        "var x[4]; var z[2 + 1] := x * 2",
        "const var x",
        "const var x; x + 1",
        "CONST VAR x",
    };
    Expression expression;
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        double result = kSentinel;
        EXPECT_FALSE(expression.Compute(text, &result));
        EXPECT_EQ(kSentinel, result);
        EXPECT_FALSE(expression.Diagnose(text).empty());
        EXPECT_TRUE(std::isnan(expression.Execute(text)));
        EXPECT_TRUE(std::isnan(expression.Execute(text, 1, "q")));
        EXPECT_TRUE(std::isnan(expression.Execute(text, {{"q", 1}})));
        EXPECT_TRUE(std::isnan(expression.Derivative(text, 1, "q")));
        EXPECT_TRUE(std::isnan(expression.DerivativeSecond(text, 1, "q")));
        EXPECT_TRUE(std::isnan(expression.DerivativeThird(text, 1, "q")));
    }
}

// A fault in the middle of a procedure: the first samples run, a later one faults.
TEST(UnsafeText, FaultPartWayThroughAProcedure) {
    Expression expression;
    const std::string text = "var v[2] := {1, 2}; v[x > 1.00000001 ? 5 : 0]";
    EXPECT_TRUE(std::isnan(expression.Derivative(text, 1, "x")));
    EXPECT_TRUE(std::isnan(expression.Integrate(text, 0, "x", 0, 2)));
    EXPECT_EQ(0, expression.Derivative(text, 0.5, "x"));
    EXPECT_EQ(expression.Integrate("1", 0, "x", 0, 0.5),
              expression.Integrate(text, 0, "x", 0, 0.5));
}

// The guard refuses only what would fault: its near neighbours still compute.
TEST(UnsafeText, SafeNeighboursStillWork) {
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"var v[2] := {1, 2}; var i := 1; v[i]", 2},
        {"var s := 'abc'; var i := 1; s[i:2] == 'bc'", 1},
        {"var v[2] := {1, 2}; swap(v[0], v[1]); v[0]", 2},
        {"var a := 1; var b := 2; swap(a, b); a", 2},
        {"var v[2] := {1, 2}; var k := 0; swap(v[v[] - 1], k); v[1] + k", 2},
        {"var x[3] := {1, 2, 3}; var z[3]; z := -x; z[2]", -3},
        {"var x[3] := {1, 2, 3}; var z[4]; z := -x; z[2]", -3},
        {"var x[3] := {1, 2, 3}; var z[3]; z += x * 2; z[1]", 4},
        {"var x[4] := {1, 2, 3, 4}; var z[3]; z += -x; z[2]", -3},
        {"var x[4] := {1, 2, 3, 4}; var z[3]; z := x; z[2]", 3},
        {"var x[4] := {1, 2, 3, 4}; var z[3]; z := x[3]; z[0]", 4},
        {"var x[4] := {1, 2, 3, 4}; var z[3]; z[0] := x[1] + x[]; z[0]", 6},
        {"var x[4] := {1, 2, 3, 4}; var z[3] := x; z[2]", 3},
        {"var x[3] := {1, 2, 3}; var z[4] := x + 1; z[2]", 4},
        {"var x[4] := {1, 2, 3, 4}; var z[3] := {x[3], 2}; z[0] + z[1]", 6},
        {"const var x := 2; x * 3", 6},
        {"var constant := 2; constant", 2},
    };
    Expression expression;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        double result = kSentinel;
        EXPECT_TRUE(expression.Compute(c.text, &result)) << expression.Diagnose(c.text);
        EXPECT_EQ(c.value, result);
    }
}

} // namespace

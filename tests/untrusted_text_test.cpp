// SPDX-License-Identifier: MIT
// Texts from untrusted users: every operation ends with a value or its failure value, never
// a crash, and the sanitizer build sees no access outside memory, no double free and no
// leak. Each case below once made the engine write past a vector, free a node twice,
// dereference null, write a constant, read a vector no longer in scope, convert an
// out-of-range double to an integer, or refuse correct vector code.
#include "Expression.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using Varnel::Math::Expression;

namespace {

const double kSentinel = -12345.5;
const double kFails = std::numeric_limits<double>::quiet_NaN(); // the text does not compile
const double kInf = std::numeric_limits<double>::infinity();

struct Case {
    const char* text;
    double value; // kFails when the text must not compile
};

bool Fails(const Case& c) {
    return std::isnan(c.value);
}

void ExpectValue(double expected, double actual) {
    if (std::isnan(expected))
        EXPECT_TRUE(std::isnan(actual)) << actual;
    else
        EXPECT_EQ(expected, actual);
}

// Every single-evaluation operation gives the case's value, or its failure value; the
// calculus operations on a text that does not name their variable give what the same
// procedure gives on a constant, and NaN when the text does not compile.
void ExpectEverywhere(const Case& c) {
    SCOPED_TRACE(c.text);
    Expression e;
    double result = kSentinel;
    EXPECT_EQ(!Fails(c), e.Compute(c.text, &result)) << e.Diagnose(c.text);
    if (Fails(c)) {
        EXPECT_EQ(kSentinel, result);
        EXPECT_NE("", e.Diagnose(c.text));
        EXPECT_TRUE(std::isnan(e.Execute(c.text)));
    } else {
        ExpectValue(c.value, result);
        ExpectValue(c.value, e.Execute(c.text));
    }
    const double value = Fails(c) ? kFails : c.value;
    ExpectValue(value, e.Execute(c.text, 0.25, "u"));
    ExpectValue(value, e.Execute(c.text, {{"u", 0.25}, {"r", 2}}));
    GlobalExpressionStruct record{c.text, "u", {{"u", 0.25}}, 1};
    ExpectValue(value, GlobalExpressionFunctionIn(0.25, &record));
    record.mode = 2;
    ExpectValue(value, GlobalExpressionFunctionIn(0.25, &record));

    const double constantSlope = Fails(c) || std::isinf(c.value) ? kFails : 0;
    ExpectValue(constantSlope, e.Derivative(c.text, 0.25, "u"));
    ExpectValue(constantSlope, e.DerivativeSecond(c.text, 0.25, "u"));
    ExpectValue(constantSlope, e.DerivativeThird(c.text, 0.25, "u"));
}

// Texts that reached memory they do not own, or undefined behaviour, inside the engine.
TEST(UntrustedText, HostileTextsEndWithAValueOrAFailure) {
    const Case cases[] = {
        // A whole-vector assignment from a longer vector expression writes only as far as
        // the target reaches, in every form: operators joined across a space or a comment,
        // declarations, binary and conditional expressions, strings holding ";".
        {"var p[100]; var q[1]; q : = -p; q[0] + q[]", 1},
        {"var p[100]; var q[1]; q :/* joined */= -p; q[0] + q[]", 1},
        {"var p[100] := [1]; var q[1]; q := p + 1; q[0]", 2},
        {"var p[100] := [1]; var q[2]; q := 2 * p; q[0] + q[1]", 4},
        {"var p[100] := [1]; var q[2]; q := p - p; q[1]", 0},
        {"var p[5] := {1, 2, 3, 4, 5}; var q[2] := p + 1; q[1]", 3},
        {"var b[5] := {1, 2, 3, 4, 5}; var a[2]; var t := 1; a := t > 0 ? b : -b; a[1]", 2},
        {"var p[100] := [1]; var q[1]; q := -p * (';' == ';'); q[0]", -1},
        {"var x[4] := {1, 2, 3, 4}; var z[3]; z := -x; z[2]", -3},
        {"var x[4] := {1, 2, 3, 4}; var z[3]; z := abs(-x); z[2]", 3},
        {"var x[4] := {1, 2, 3, 4}; var z[3]; z := (x); z[2]", 3},
        {"var x[4] := {1, 2, 3, 4}; var z[3]; z += -x; z[2]", -3},
        // An element of a vector expression is not a place to assign to; compiling the
        // assignment freed a node twice.
        {"var v[3]; (-v)[0] := 1", kFails},
        {"var v[3]; (v + 1)[1] := 2; v[1]", kFails},
        // swap writes: never into a constant or a vector's size.
        {"var k := 1; swap(k, pi); k", kFails},
        {"var k := 1; swap(pi, k); k", kFails},
        {"var v[2]; swap(v[0], v[])", kFails},
        {"var v[2]; var k; swap(v[], k)", kFails},
        {"pi <=> epsilon", kFails},
        // A constant without a value read a null initial value.
        {"const var x", kFails},
        {"CONST VAR x; x + 1", kFails},
        // Out-of-range doubles converted to integers.
        {"trunc(1e20)", 1e20},
        {"trunc(-inf)", -kInf},
        {"frac(-1e300)", 0},
        {"root(8, 1e30)", 1},
        {"roundn(1.5, 1e10)", 1.5},
        {"roundn(1.25, -1e10)", 1},
        {"shl(1, 1e30)", kInf},
        {"shr(1, 1e30)", 0},
        {"var v[1e30]; 1", kFails},
        {"var v[2]; v[1e30]", kFails},
        {"var v[2]; v[-1e30]", kFails},
        {"var v[2]; var i := -1; v[i]", kFails},
        {"var v[2]; var i := inf; v[i] := 1", kFails},
        {"var v[1]; var i := 9; v[i] := 1", kFails},
        {"var v[1]; var i := 1e9; v[i]", kFails},
        {"var v[3]; var i := 3; v[i] += 2", kFails},
        {"var s := ''; var i := 1e9; s[i:i] := 'a'", kFails},
        {"var s := ''; s[1:1] == 'a'", kFails},
        {"var s := 'abc'; var i := 5; s[0:i] == 'a'", kFails},
        {"var s := 'abc'; var e := 1e30; s[0:e] == 'a'", kFails},
        // A failing multi-switch case leaked its nodes.
        {"[*] { case 1 : q; }", kFails},
        {"[*] { case 1 : 2 }", kFails},
        // A built-in function that refuses its arguments leaked them.
        {"shl('a', 1)", kFails},
        {"atan2(1, 'a')", kFails},
        {"logn(2, 'a' + 'b')", kFails},
        {"clamp('a', 1, 2)", kFails},
        {"inrange(1, 2, 'a')", kFails},
        {"for (var i := 0; i < 2; i += 1) { abs(break) }", kFails},
        {"for (var i := 0; i < 2; i += 1) { hypot(1, break) }", kFails},
    };
    for (const Case& c : cases)
        ExpectEverywhere(c);
    // frac(inf) is not a failure: it compiles, and its value is NaN (inf before the patch).
    Expression e;
    double result = kSentinel;
    EXPECT_TRUE(e.Compute("frac(inf)", &result));
    EXPECT_TRUE(std::isnan(result));
    EXPECT_TRUE(std::isnan(e.Execute("frac(inf)")));
}

// Correct vector and string programs: loops that fill vectors by computed index, nested
// scopes, redeclarations, swaps and vector functions.
TEST(UntrustedText, CorrectVectorProgramsGiveTheirValues) {
    const Case cases[] = {
        {"var v[3]; for (var i := 1; i <= 3; i += 1) { v[i-1] := i }; v[0] + v[1] + v[2]", 6},
        {"var v[3]; var i := 3; v[i-1] := 7; v[2]", 7},
        {"var v[4]; var i := 0; while (i < 4) { v[i] := i * i; i += 1 }; v[3] + v[]", 13},
        {"var v[3] := {1, 2, 3}; var i := 0; repeat v[i] *= 2; i += 1; until (i >= 3); sum(v)", 12},
        {"var v[5]; for (var i := 0; i < 5; i += 1) { v[i] := i; v[i] += v[max(i - 1, 0)] }; "
         "v[4]",
         10},
        {"var s := 0; for (var i := 0; i < 3; i += 1) { var w[2] := {i, 2 * i}; "
         "s += w[0] + w[1] }; s",
         9},
        {"~{var v[3] := {1, 2, 3}; v[1]}; ~{var v[2] := {10, 20}; v[1]}", 20},
        {"~{var v[2] := {1, 2}; v[0]} + ~{var v[2] := {10, 20}; v[0]}", 11},
        {"var a := 1; var b := 2; swap(a, b); a * 10 + b", 21},
        {"var v[2] := {1, 2}; swap(v[0], v[1]); v[0] * 10 + v[1]", 21},
        {"var v[2] := {1, 2}; var k := 0; swap(v[v[] - 1], k); v[1] + k", 2},
        {"var a[2] := {1, 2}; var b[2] := {3, 4}; a <=> b; a[0] * 10 + b[0]", 31},
        {"var v[4] := {1, 2, 3, 4}; sum(v) + avg(v) * 10 + max(v) * 100 + min(v) * 1000", 1435},
        {"var v[3] := {1, 2, 3}; sum(v * 2) + sum(v + v)", 24},
        {"var a[3] := {1, 2, 3}; var b[3] := {10, 20, 30}; a += b; a[0] + a[1] + a[2]", 66},
        {"var a[3]; var b[3] := {1, 2, 3}; a := b * 2 + 1; a[2]", 7},
        {"var x[3] := {1, 2, 3}; var z[4] := x + 1; z[2] + z[3]", 4},
        {"var x[4] := {1, 2, 3, 4}; var z[3] := x; z[2]", 3},
        {"var s := 'abc'; var i := 1; s[i:2] == 'bc'", 1},
        {"var s := 'ab'; s := s + 'c'; s[] * 10 + (s == 'abc')", 31},
        {"const var c := 2; c * 3", 6},
    };
    for (const Case& c : cases)
        ExpectEverywhere(c);
}

// Compiling an element assignment evaluates neither the index nor the vector: a side
// effect in the index runs once per evaluation, as the same assignment written as a
// statement of its own does, and the derivatives agree bit for bit.
TEST(UntrustedText, CompilingRunsNoSideEffects) {
    Expression e;
    const double inStatement = e.Derivative("var v[2]; x := x + 1; v[x - x] := 1; x^2", 3, "x");
    EXPECT_EQ(inStatement, e.Derivative("var v[2]; v[(x := x + 1) - x] := 1; x^2", 3, "x"));
    EXPECT_NEAR(8, inStatement, 1e-6);
    EXPECT_EQ(1, e.Execute("var n := 0; var v[2]; v[(n += 1) - 1] := 5; n"));
}

// A fault in the middle of a procedure: the first samples run, a later one faults.
TEST(UntrustedText, FaultPartWayThroughAProcedure) {
    Expression expression;
    const std::string text = "var v[2] := {1, 2}; v[x > 1.00000001 ? 5 : 0]";
    EXPECT_TRUE(std::isnan(expression.Derivative(text, 1, "x")));
    EXPECT_TRUE(std::isnan(expression.Integrate(text, 0, "x", 0, 2)));
    EXPECT_EQ(0, expression.Derivative(text, 0.5, "x"));
    EXPECT_EQ(expression.Integrate("1", 0, "x", 0, 0.5),
              expression.Integrate(text, 0, "x", 0, 0.5));
}

// A refused text says why, on one line, with the engine's code.
TEST(UntrustedText, RefusalsAreDiagnosed) {
    const struct {
        const char* text;
        const char* code;
    } cases[] = {
        {"var v[3]; (-v)[0] := 1", "ERR270 - "},
        {"var k; swap(k, pi)", "ERR207 - "},
        {"var v[2]; swap(v[0], v[])", "ERR206 - "},
        {"const var x", "ERR192 - "},
    };
    Expression e;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string reason = e.Diagnose(c.text);
        EXPECT_EQ(0u, reason.find(c.code)) << reason;
        EXPECT_EQ(std::string::npos, reason.find('\n')) << reason;
    }
}

} // namespace

// SPDX-License-Identifier: MIT
// Texts whose values the engine once got wrong, through every operation: Execute with x as a
// constant, a Function of the variable x, Compute with x, and varnel-calc (which has no x, so
// the text there starts with "var x := 0.5;"). Every operation must give the same, right value,
// or fail with the same reason.
#include "Expression.h"
#include "Function.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

using Varnel::Math::Expression;
using Varnel::Math::Function;

struct Case {
    const char* text;
    double value;        // the right value at x = 0.5 (NaN: a NaN that is not a failure)
    const char* failure; // when not null, the text fails, with a reason that contains this
};

bool Same(double expected, double actual) {
    return std::isnan(expected) ? std::isnan(actual) : expected == actual;
}

// Runs one case through the four operations.
void CheckEveryOperation(const Case& c) {
    SCOPED_TRACE(c.text);
    const double x = 0.5;
    Expression expression;

    const double executed = expression.Execute(c.text, x, "x");
    Function function(c.text, {"x"});
    const double called = function(x);
    double computed = -12345.5;
    const bool ok = expression.Compute(c.text, x, &computed);
    // Diagnose and the program have no x: their text declares it.
    const std::string declared = std::string("var x := 0.5; ") + c.text;
    const Outcome run = RunProgram(VARNEL_CALC, {declared});

    if (c.failure != nullptr) {
        EXPECT_TRUE(std::isnan(executed)) << executed;
        EXPECT_TRUE(std::isnan(called)) << called;
        EXPECT_FALSE(ok) << computed;
        EXPECT_NE(std::string::npos, expression.Diagnose(declared).find(c.failure))
            << expression.Diagnose(declared);
        EXPECT_NE(0, run.status);
        EXPECT_NE(std::string::npos, run.err.find(c.failure)) << run.err;
        return;
    }
    EXPECT_TRUE(Same(c.value, executed)) << executed;
    EXPECT_TRUE(Same(c.value, called)) << called;
    EXPECT_TRUE(ok);
    EXPECT_TRUE(Same(c.value, computed)) << computed;
    EXPECT_EQ("", expression.Diagnose(declared));
    EXPECT_EQ(0, run.status) << run.err;
    EXPECT_TRUE(Same(c.value, std::strtod(run.out.c_str(), nullptr))) << run.out;
}

TEST(LanguageValues, VectorAssignmentChains) {
    const Case cases[] = {
        {"var p[3] := {1,2,3}; var q[3]; var r[3]; r := (q := p); r[1]", 2, nullptr},
        {"var p[3] := {1,2,3}; var r[3]; r := (p := 7); r[1]", 7, nullptr},
        {"var p[3] := {1,2,3}; var q[3]; var r[3]; r := q := p; r[1] + 10 * q[2]", 32, nullptr},
        // A unary or binary operation on an assignment leaves the assigned vector alone.
        {"var p[3] := {1,2,3}; var q[3]; var r[3]; r := -(q := p); r[1] + 10 * q[1]", 18, nullptr},
        {"var p[3] := {1,2,3}; var q[3]; var r[3]; r := (q := p) + 0; r[1] + 10 * q[1]", 22,
         nullptr},
        {"var a[3]; var b[3] := {1,2,3}; a := (b += 1) * 2; a[1] + 10 * b[1]", 36, nullptr},
        {"var a[3]; var b[3] := {1,2,3}; var c[3]; a := b + (c := b); a[1] + 10 * c[1]", 24,
         nullptr},
        {"var a[2]; var b[10] := [5]; var r[1]; r := (x < 0 ? (a := 3) : (b := 4)); "
         "sum(r) + sum(a) + sum(b)",
         44, nullptr},
        {"var a[2]; var b[10] := [5]; var r[1]; b := 4; r := b; sum(r) + sum(a) + sum(b)", 44,
         nullptr},
        // The compound assignments and swaps as sources.
        {"var q[3] := {1,2,3}; var r[3]; r := -(q += 1); r[1] + 10 * q[1]", 27, nullptr},
        {"var q[3] := {1,2,3}; var r[3]; r := (q -= 1) * 3; r[2] + 10 * q[2]", 26, nullptr},
        {"var q[3] := {1,2,3}; var r[3]; r := 1 + (q *= 2); r[2] + 10 * q[2]", 67, nullptr},
        {"var q[2] := {4,8}; var r[2]; r := (q /= 2); r[1] + 10 * q[1]", 44, nullptr},
        {"var q[2] := {5,7}; var r[2]; r := -(q %= 4); r[1] + 10 * q[1]", 27, nullptr},
        {"var p[3] := {1,2,3}; var q[3] := {4,5,6}; var r[3]; r := (p <=> q); r[1] + 10 * p[1]", 55,
         nullptr},
        {"var p[3] := {1,2,3}; var r[3]; r += (p := 2); r[1]", 2, nullptr},
        // Vectors of different sizes: the shorter one sets how many elements are copied, and
        // neither vector changes its size.
        {"var p[4] := {1,2,3,4}; var q[2]; var r[3]; r := (q := p); "
         "sum(r) + 10 * sum(q) + 100 * sum(p) + 1000 * (r[] + q[] + p[])",
         10033, nullptr},
    };
    for (const Case& c : cases)
        CheckEveryOperation(c);
}

TEST(LanguageValues, StringRangesIncludeTheirEnd) {
    const Case cases[] = {
        {"var s := 'hello'; s[1:3] == 'ell'", 1, nullptr},
        {"var s := 'hello'; var t := s[1:3]; t == 'ell'", 1, nullptr},
        {"var s := 'hello'; var t := s[1:3]; t[]", 3, nullptr},
        {"var s := 'hello'; s[1:3][]", 3, nullptr},
        {"var s := 'hello'; var t := 'x'; t += s[1:3]; t == 'xell'", 1, nullptr},
        {"var s := 'hello'; (s[1:3] + 'x') == 'ellx'", 1, nullptr},
        {"('hello'[1:3] + 'x') == 'ellx'", 1, nullptr},
        {"var s := 'hello'; (s + 'x')[1:3] == 'ell'", 1, nullptr},
        {"var s := 'hello'; (s + 'x')[1:3][]", 3, nullptr},
        {"var s := 'hello'; var t := (x < 0 ? s[0:1] : s[1:3]); t == 'ell'", 1, nullptr},
        {"var s := 'hello'; var t := 'abcde'; t[0:1] := s[1:3]; t == 'elcde'", 1, nullptr},
        {"var s := 'hello'; var t := 'ab'; s[1:2] <=> t; s == 'hablo' and t == 'el'", 1, nullptr},
        // Open ends, one character, the whole string.
        {"var s := 'hello'; var t := s[1:]; t == 'ello'", 1, nullptr},
        {"var s := 'hello'; var t := s[:1]; t == 'he'", 1, nullptr},
        {"var s := 'hello'; var t := s[4:4]; t == 'o'", 1, nullptr},
        {"var s := 'hello'; var t := s[0:4]; t[] + 10 * (t == s)", 15, nullptr},
        {"var s := 'ab'; s := s + 'cdef'; (s + '')[]", 6, nullptr},
        {"var s := 'hello'; var i := 7; var t := s[1:i]; t[]", 0, "range error"},
    };
    for (const Case& c : cases)
        CheckEveryOperation(c);
}

TEST(LanguageValues, ReturnGivesItsFirstNumber) {
    const Case cases[] = {
        {"return [1]", 1, nullptr},
        {"return [1, 2]", 1, nullptr},
        {"return [x + 1, 'a']", 1.5, nullptr},
        {"for (var i := 0; i < 10; i += 1) { if (i == 3) return [i * 2]; }; 99", 6, nullptr},
        {"while (true) { return [7]; }", 7, nullptr},
        {"if (x > 0) return [x + 1]; 5", 1.5, nullptr},
        {"if (x < 0) return [1]; 5", 5, nullptr},
        {"var v[3] := {1,2,3}; return [v]", 0, "return gives a vector first"},
        {"return ['ab', 1]", 0, "return gives a string first"},
        {"return []", 0, "return gives no value"},
    };
    for (const Case& c : cases)
        CheckEveryOperation(c);
}

TEST(LanguageValues, RootsOfNegativeNumbers) {
    const double nan = std::nan("");
    const Case cases[] = {
        {"root(-8, 3)", -2, nullptr},    {"root(-32, 5) + root(-1, 1)", -3, nullptr},
        {"root(8, 3)", 2, nullptr},      {"root(-8, 2)", nan, nullptr},
        {"root(-8, 3.5)", nan, nullptr},
    };
    for (const Case& c : cases)
        CheckEveryOperation(c);
}

} // namespace

// SPDX-License-Identifier: MIT
// Plain evaluation: Execute with no names, one name, or a map of names.
#include "Expression.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>

using Varnel::Math::Expression;

namespace {

// Stands for two outcomes in the tables below: a text that fails to compile and one that computes
// NaN, such as sqrt(-1).
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Exact comparison that also matches NaN with NaN.
void ExpectSame(double expected, double actual) {
    // NaN is unequal to itself, so EXPECT_EQ would fail even on a matching pair. The sign of a NaN
    // is not compared here, and 0.0 equals -0.0.
    if (std::isnan(expected))
        EXPECT_TRUE(std::isnan(actual)) << "got " << actual;
    else
        EXPECT_EQ(expected, actual);
}

TEST(ExecuteOpen, ValuesAndFailures) {
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"1/3", 1.0 / 3.0},
        {"0.1+0.2", 0.1 + 0.2},
        {"pi", 3.141592653589793},
        {"epsilon", 1e-10},
        {"inf", kInf},
        {"-inf", -kInf},
        {"PI", 3.141592653589793},
        {"2^10", 1024},
        {"if (1 < 2) 3; else 4;", 3},
        {"var s := 0; for (var i := 1; i <= 4; i += 1) { s += i; }; s", 10},
        {"", kNaN},
        {"1+", kNaN},
        {"x", kNaN},
        {"pi := 3", kNaN},
        {"sqrt(-1)", kNaN},
    };
    Expression expression;
    for (const auto& c : cases) {
        // The expectations sit inside ExpectSame, so a failure reports a line of the helper; the
        // trace tells which row it came from.
        SCOPED_TRACE(c.text);
        ExpectSame(c.value, expression.Execute(c.text));
    }
}

TEST(ExecuteOpen, FailureIsAQuietNaN) {
    Expression expression;
    const double value = expression.Execute("");
    // Stops the test here on a number, since the sign check below is meant for a NaN.
    ASSERT_TRUE(std::isnan(value));
    // signbit reads the sign bit itself; a comparison such as value < 0 is false for every NaN.
    EXPECT_FALSE(std::signbit(value));
}

// One name is registered before the built-in constants, so it displaces them as the
// engine's registration rules say, and is a constant the text cannot assign.
TEST(ExecuteOneName, RegistrationRules) {
    // The built-ins go in as pi, epsilon, inf and stop at the first name already taken. With
    // "epsilon" given, pi is still 3.14159... but inf is unknown, hence NaN; with "inf" given,
    // epsilon keeps 1e-10. Names match in either case, so x = 3 makes 2*X+1 equal 7.
    const struct {
        const char* text;
        const char* name;
        double value;
        double expected;
    } cases[] = {
        {"2*x+1", "x", 3, 7},
        {"2*x+1", "X", 3, 7},
        {"2*X+1", "x", 3, 7},
        {"a_1 + a.b", "a_1", 1, kNaN},
        {"a.b * 2", "a.b", 4, 8},
        {"pi", "pi", 3, 3},
        {"pi", "PI", 3, 3},
        {"inf", "pi", 3, kNaN},     // "pi" taken: epsilon and inf are not registered
        {"epsilon", "pi", 3, kNaN}, //
        {"pi", "epsilon", 3, 3.141592653589793},
        {"inf", "epsilon", 3, kNaN},
        {"epsilon", "inf", 3, 1e-10},
        {"inf", "inf", 3, 3},
        {"5", "sin", 3, 5}, // refused names register nothing
        {"5", "1a", 3, 5},
        {"5", "", 3, 5},
        {"5", "a.", 3, 5},
        {"1a", "1a", 3, kNaN},
        {"sin(0)", "sin", 3, 0},
        {"x := 5", "x", 3, kNaN}, // a constant cannot be assigned
        {"y", "x", 3, kNaN},
    };
    // One object runs all rows, so a row after a failing one, such as a.b * 2 after a_1 + a.b,
    // also shows that the failure left nothing behind.
    Expression expression;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " with " + c.name);
        // Execute takes the value before the name, the reverse of the order in the rows.
        ExpectSame(c.expected, expression.Execute(c.text, c.value, c.name));
    }
}

TEST(ExecuteOneName, CallersVariableUnchanged) {
    Expression expression;
    double value = 3;
    EXPECT_EQ(7, expression.Execute("2*x+1", value, "x"));
    EXPECT_EQ(3, value);
}

TEST(ExecuteMap, RegistrationRules) {
    using Map = std::map<std::string, double>;
    // A refused name does not stop the ones after it: "1k" sorts before "k", yet k still evaluates
    // to 2.
    const struct {
        const char* text;
        Map variables;
        double expected;
    } cases[] = {
        {"a*b", {{"a", 2}, {"b", 5}}, 10},
        {"a", {{"A", 1}, {"a", 2}}, 1}, // "A" sorts first and wins in either case
        {"A", {{"A", 1}, {"a", 2}}, 1},
        {"pi + 1", {}, 3.141592653589793 + 1},
        {"pi", {{"Pi", 3}}, 3},
        {"inf", {{"Pi", 3}}, kNaN},
        {"a := 1", {{"a", 0}}, kNaN},
        {"c", {{"a", 1}}, kNaN},
        {"k", {{"1k", 1}, {"k", 2}, {"while", 3}}, 2},
    };
    Expression expression;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ExpectSame(c.expected, expression.Execute(c.text, c.variables));
    }
}

TEST(ExecuteMap, EmptyMapMatchesNoNames) {
    Expression expression;
    for (const char* text : {"1/3", "pi*2", "x", "", "epsilon"}) {
        SCOPED_TRACE(text);
        // "x" and "" give NaN on both sides, which only ExpectSame accepts as equal.
        ExpectSame(expression.Execute(text), expression.Execute(text, {}));
    }
}

// Nothing is remembered from one call to the next.
TEST(Expression, FreshAndUsedObjectsAgree) {
    // Each of the twenty texts declares the same vector v, so a declaration that outlived its call
    // would collide with the next.
    Expression used;
    for (int i = 0; i < 20; ++i)
        used.Execute("var v[3] := {1,2,3}; v[0] + " + std::to_string(i));
    Expression fresh;
    for (const char* text : {"1/3", "sin(1)+cos(2)", "var a := 2; a^0.5"}) {
        SCOPED_TRACE(text);
        // Plain EXPECT_EQ also demands real numbers here, because a NaN on either side fails it.
        EXPECT_EQ(fresh.Execute(text), used.Execute(text));
        EXPECT_EQ(fresh.Derivative(text, 1, "x"), used.Derivative(text, 1, "x"));
    }
}

TEST(Expression, DeletableThroughBasePointer) {
    Expression* expression = new Expression();
    EXPECT_EQ(2, expression->Execute("1+1"));
    delete expression;
}

} // namespace

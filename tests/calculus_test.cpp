// SPDX-License-Identifier: MIT
// Numerical derivatives and the definite integral.
#include "Expression.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

using Varnel::Math::Expression;

namespace {

using Map = std::map<std::string, double>;

enum class Order { First, Second, Third };

double Derive(Expression& expression, Order order, const std::string& text, double at,
              const std::string& name, const Map& variables = {}) {
    switch (order) {
    case Order::First:
        return expression.Derivative(text, at, name, variables);
    case Order::Second:
        return expression.DerivativeSecond(text, at, name, variables);
    case Order::Third:
        return expression.DerivativeThird(text, at, name, variables);
    }
    return 0;
}

TEST(Derivative, KnownFunctions) {
    const struct {
        Order order;
        const char* text;
        double at;
        Map variables;
        double expected;
        double tolerance;
    } cases[] = {
        {Order::First, "x^2", 3, {}, 6, 1e-6},
        {Order::First, "a*x", 2, {{"a", 3}}, 3, 1e-6},
        {Order::First, "x^2", 3, {{"X", 10}}, 6, 1e-6}, // the key equal to the variable is refused
        {Order::First, "sin(x)", 1, {}, std::cos(1.0), 1e-7},
        {Order::First, "exp(X)", 0, {}, 1, 1e-7},
        {Order::First, "x := 2*x", 3, {}, 2, 1e-6}, // samples are computed from x0 each time
        {Order::Second, "x^3", 2, {}, 12, 1e-3},
        {Order::Second, "cos(x)", 0, {}, -1, 1e-4},
        {Order::Third, "x^4", 1, {}, 24, 1e-2},
        {Order::Third, "exp(x)", 0, {}, 1, 1e-3},
    };
    Expression expression;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " order " + std::to_string(static_cast<int>(c.order)));
        EXPECT_NEAR(c.expected, Derive(expression, c.order, c.text, c.at, "x", c.variables),
                    c.tolerance);
    }
}

TEST(Derivative, ConstantTextIsExactlyZero) {
    Expression expression;
    for (Order order : {Order::First, Order::Second, Order::Third}) {
        const double value = Derive(expression, order, "5", 1.5, "x");
        EXPECT_EQ(0, value);
        EXPECT_FALSE(std::signbit(value));
    }
}

// The steps and the order of operations are fixed, so results are reproducible to the bit:
// compute the same five-point formulas here on x*x at 3.
TEST(Derivative, BitExactFormulas) {
    const double x0 = 3;
    auto f = [](double x) { return x * x; };
    const double h1 = 1e-8, h2 = 1e-5, h3 = 1e-4;
    const double first =
        (8 * (f(x0 + h1) - f(x0 - h1)) - f(x0 + 2 * h1) + f(x0 - 2 * h1)) / (12 * h1);
    const double second =
        (16 * (f(x0 + h2) + f(x0 - h2)) - f(x0 + 2 * h2) - 30 * f(x0) - f(x0 - 2 * h2)) /
        (12 * h2 * h2);
    const double third =
        (2 * (f(x0 - h3) - f(x0 + h3)) + f(x0 + 2 * h3) - f(x0 - 2 * h3)) / (2 * h3 * h3 * h3);
    Expression expression;
    EXPECT_EQ(first, expression.Derivative("x*x", x0, "x"));
    EXPECT_EQ(second, expression.DerivativeSecond("x*x", x0, "x"));
    EXPECT_EQ(third, expression.DerivativeThird("x*x", x0, "x"));
}

TEST(Derivative, Failures) {
    Expression expression;
    for (Order order : {Order::First, Order::Second, Order::Third}) {
        for (const char* name : {"1x", "", "x.", "sin", "while"}) {
            SCOPED_TRACE(name);
            EXPECT_TRUE(std::isnan(Derive(expression, order, "5", 1, name)));
        }
        EXPECT_TRUE(std::isnan(Derive(expression, order, "1+", 1, "x")));
        EXPECT_TRUE(std::isnan(Derive(expression, order, "x + a", 1, "x")));
        EXPECT_TRUE(std::isnan(Derive(expression, order, "a := 1", 1, "x", {{"a", 0}})));
    }
}

TEST(Derivative, CallersVariableUnchanged) {
    Expression expression;
    double at = 3;
    EXPECT_NEAR(6, expression.Derivative("x^2", at, "x"), 1e-6);
    EXPECT_NEAR(6, expression.Derivative("x := x^2", at, "x"), 1e-6);
    EXPECT_EQ(3, at);
}

// The names of a calculus operation: the variable first, then the map's entries as
// constants, then pi, epsilon and inf. A map entry of the variable's name (any letter case)
// or one the engine refuses is left out and the others go on; a variable called pi hides
// epsilon and inf. Each case gives the bits of the same operation on a text or map that
// says the same without the clash.
TEST(Calculus, RegistrationRules) {
    const struct {
        const char* text;
        const char* name;
        Map variables;
        const char* plainText;
        Map plainVariables;
    } cases[] = {
        {"x^2", "x", {{"X", 100}}, "x^2", {}},
        {"x^2 + a", "x", {{"1a", 1}, {"a", 3}, {"while", 4}}, "x^2 + a", {{"a", 3}}},
        {"pi^3", "pi", {}, "x^3", {}},
        {"pi^3 + epsilon", "pi", {}, "x^3 + y", {}}, // epsilon not registered: NaN
        {"pi^3 + inf", "pi", {{"inf", 2}}, "x^3 + inf", {{"inf", 2}}},
        {"sin(x) * pi", "x", {{"pi", 4}}, "sin(x) * p", {{"p", 4}}},
        {"sin(x) * epsilon", "x", {{"pi", 4}}, "sin(x) * y", {}}, // pi taken: NaN
    };
    Expression expression;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " in " + c.name);
        const std::string plainName = c.name == std::string("pi") ? "x" : c.name;
        for (Order order : {Order::First, Order::Second, Order::Third}) {
            const double value = Derive(expression, order, c.text, 0.75, c.name, c.variables);
            const double plain =
                Derive(expression, order, c.plainText, 0.75, plainName, c.plainVariables);
            if (std::isnan(plain))
                EXPECT_TRUE(std::isnan(value)) << value;
            else
                EXPECT_EQ(plain, value);
        }
        const double integral = expression.Integrate(c.text, 0, c.name, 0.5, 1.5, c.variables);
        const double plainIntegral =
            expression.Integrate(c.plainText, 0, plainName, 0.5, 1.5, c.plainVariables);
        if (std::isnan(plainIntegral))
            EXPECT_TRUE(std::isnan(integral)) << integral;
        else
            EXPECT_EQ(plainIntegral, integral);
    }
}

// Simpson's rule on 1,000,000 intervals, written out natively: the library must give the
// same bits for a text that computes the same integrand.
double Simpson(double lower, double upper, double (*f)(double)) {
    const double h = (upper - lower) / 2000000;
    double total = 0;
    for (int i = 0; i < 1000000; ++i) {
        double x = lower + (2.0 * i) * h;
        const double p = f(x);
        x += h;
        const double q = f(x);
        x += h;
        const double r = f(x);
        total = total + (p + 4 * q + r) * h / 3;
    }
    return total;
}

TEST(Integrate, KnownIntegrals) {
    Expression expression;
    EXPECT_NEAR(0.5, expression.Integrate("x", 0, "x", 0, 1), 1e-12);
    EXPECT_NEAR(9, expression.Integrate("x^2", 0, "x", 0, 3), 1e-9);
    EXPECT_NEAR(2, expression.Integrate("sin(t)", 0, "t", 0, std::acos(-1.0)), 1e-12);
    EXPECT_NEAR(6, expression.Integrate("a*x", 0, "x", 0, 2, {{"a", 3}}), 1e-12);
    EXPECT_EQ(Simpson(0, 3, [](double x) { return x * x; }),
              expression.Integrate("x*x", 0, "x", 0, 3));
}

TEST(Integrate, IndependentOfVariableValue) {
    Expression expression;
    const double reference = expression.Integrate("x^2", 0, "x", 0, 3);
    for (double value : {5.0, -100.0, std::nan("")})
        EXPECT_EQ(reference, expression.Integrate("x^2", value, "x", 0, 3));
}

TEST(Integrate, ReversedBoundsNegate) {
    Expression expression;
    EXPECT_NEAR(-0.5, expression.Integrate("x", 0, "x", 1, 0), 1e-12);
    for (const char* text : {"x", "x^2", "sin(x)*exp(x)"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(-expression.Integrate(text, 0, "x", -1, 2),
                  expression.Integrate(text, 0, "x", 2, -1));
    }
}

TEST(Integrate, Failures) {
    Expression expression;
    EXPECT_EQ(0, expression.Integrate("x", 0, "x", 1, 1));
    EXPECT_TRUE(std::isnan(expression.Integrate("1+", 0, "x", 0, 1)));
    EXPECT_TRUE(std::isnan(expression.Integrate("1+", 0, "x", 1, 0)));
    EXPECT_TRUE(std::isnan(expression.Integrate("x", 0, "x", std::nan(""), 1)));
    for (const char* name : {"1x", "", "sin"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(std::isnan(expression.Integrate("x", 0, name, 0, 1)));
        EXPECT_TRUE(std::isnan(expression.Integrate("x", 0, name, 1, 0)));
    }
}

} // namespace

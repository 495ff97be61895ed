// SPDX-License-Identifier: MIT
// Function::DerivativeExact and Function::Gradient: derivatives by evaluating the text on
// Jets, checked against closed forms, against DerivativeAdaptive where finite differences
// lose, and the value part against operator() on every corpus text.
#include "Calculator.h"
#include "Function.h"

#include "../fuzz/corpus_files.h"

#include "error_cells.h"

#include "same_bits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using Varnel::Math::Estimate;
using Varnel::Math::Function;
using Varnel::Math::UserFunctions;

namespace {

const double kSentinel = -12345.5;

// The bounds of the table: first derivatives to 1e-14, second 1e-13, third 1e-12.
const double kBound[] = {0.0, 1e-14, 1e-13, 1e-12};

struct Case {
    const char* text;
    double at;
    double derivative[4]; // [1], [2], [3]: the exact derivatives at `at`
};

double Cube(double v) {
    return v * v * v;
}

// Texts of x whose derivatives are known in closed form, at ordinary, tiny and huge points.
std::vector<Case> ClosedForms() {
    const double ln2 = std::log(2.0);
    const double e9 = std::exp(1e-9), e7 = std::exp(1e-7);
    const double s = std::sin(300.0), c = std::cos(300.0);
    const double ch = std::cosh(25.0), th = std::tanh(25.0), sech2 = 1.0 / (ch * ch);
    const double x2 = 2.0, ex2 = std::exp(-x2), r = std::sqrt(x2);
    const double q = 1.0 + 0.49; // 1 + x^2 at x = 0.7
    const double g = 2.0 / std::sqrt(M_PI) * std::exp(-0.25);
    const double lp = 1.0 + 1e-6;
    return {
        {"x^3 - 2*x", 1.5, {0, 3 * 2.25 - 2, 9.0, 6.0}},
        {"x^2", 1e154, {0, 2e154, 2.0, 0.0}},
        {"x^2", 0.0, {0, 0.0, 2.0, 0.0}},
        {"exp(x)", 1e-9, {0, e9, e9, e9}},
        {"expm1(x)", 1e-7, {0, e7, e7, e7}},
        {"log1p(x)", 1e-6, {0, 1 / lp, -1 / (lp * lp), 2 / Cube(lp)}},
        {"log(x)", 1e-100, {0, 1e100, -1e200, 2e300}},
        {"sin(1000*x)", 0.3, {0, 1e3 * c, -1e6 * s, -1e9 * c}},
        {"sqrt(x) * exp(-x)",
         x2,
         {0, ex2 * (0.5 / r - r), ex2 * (-0.25 / (x2 * r) - 1 / r + r),
          ex2 * (0.375 / (x2 * x2 * r) + 0.75 / (x2 * r) + 1.5 / r - r)}},
        {"x / (1 + x^2)",
         0.7,
         {0, (1 - 0.49) / (q * q), 2 * 0.7 * (0.49 - 3) / Cube(q),
          -6 * (0.49 * 0.49 - 6 * 0.49 + 1) / (q * q * q * q)}},
        {"tanh(x)", 25.0, {0, sech2, -2 * th * sech2, sech2 * (6 * th * th - 2)}},
        {"erf(x)", 0.5, {0, g, -g, -g}},
        {"x^2.5", 4.0, {0, 20.0, 7.5, 0.9375}},
        {"2^x", 3.0, {0, 8 * ln2, 8 * ln2 * ln2, 8 * ln2 * ln2 * ln2}},
        {"root(x, 3)", -8.0, {0, 1.0 / 12, 1.0 / 144, 10.0 / 27 / 256}},
        {"hypot(x, 4)", 3.0, {0, 0.6, 16.0 / 125, -144.0 / 3125}},
        {"atan(x)", 1e8, {0, 1 / (1 + 1e16), -2e8 / ((1 + 1e16) * (1 + 1e16)), 6e16 / 1e48}},
        // Loops, conditionals away from their switch, vectors, assignments.
        {"var s := 0; for (var i := 1; i <= 4; i += 1) { s += x^i }; s",
         0.5,
         {0, 1 + 2 * 0.5 + 3 * 0.25 + 4 * 0.125, 2 + 6 * 0.5 + 12 * 0.25, 6 + 24 * 0.5}},
        {"var y := 1; var n := 0; while (n < 3) { y := y * x; n += 1; }; y", 2.0, {0, 12, 12, 6}},
        {"if (x < 1) x^2; else 3*x", 0.5, {0, 1.0, 2.0, 0.0}},
        {"if (x < 1) x^2; else 3*x", 2.0, {0, 3.0, 0.0, 0.0}},
        {"var v[3] := {x, 2*x, x^2}; sum(v)", 3.0, {0, 9.0, 2.0, 0.0}},
        {"var v[3] := {1, 2, 3}; v[2] * x + v[0]", 3.0, {0, 3.0, 0.0, 0.0}},
        {"x := x * x; x * x", 0.5, {0, 4 * 0.125, 12 * 0.25, 24 * 0.5}},
        // Functions with derivative 0 between jumps; abs, floor, trunc, frac and comparisons
        // where the text stays on one branch around their switch.
        {"floor(x) + round(x) + sgn(x) + (x > 1)", 1.3, {0, 0.0, 0.0, 0.0}},
        {"frac(x)", 2.25, {0, 1.0, 0.0, 0.0}},
        {"abs(x^2)", 0.0, {0, 0.0, 2.0, 0.0}},
        {"abs(-x^2 + x^3)", 0.0, {0, 0.0, 2.0, -6.0}},
        {"floor(x^2) + ceil(-x^2) + trunc(x) + frac(x) + mod(x, 3)", 0.0, {0, 2.0, 0.0, 0.0}},
        {"(x^2 < 0 ? 5 : x) + (x^2 >= 0) + (-x^2 > 0) + (x == x) + min(x, x)",
         0.0,
         {0, 2.0, 0.0, 0.0}},
    };
}

TEST(DerivativeExact, ClosedFormsToEveryOrder) {
    for (const Case& test : ClosedForms()) {
        const Function f(test.text, {"x"});
        for (int order = 1; order <= 3; ++order) {
            SCOPED_TRACE(std::string(test.text) + " at " + std::to_string(test.at) + ", order " +
                         std::to_string(order));
            const Estimate e = f.DerivativeExact(test.at, order);
            EXPECT_TRUE(e.converged);
            EXPECT_EQ(e.evaluations, 1u);
            EXPECT_LE(RelativeError(e.value, test.derivative[order]), kBound[order])
                << std::hexfloat << e.value << " vs " << test.derivative[order];
        }
    }
}

// Where finite differences lose to rounding or to the step: the exact route is within its
// bound and the adaptive one is either further off or does not converge.
TEST(DerivativeExact, BeatsFiniteDifferencesWhereTheyLose) {
    const struct {
        const char* text;
        double at;
        int order;
        double exact;
    } cases[] = {
        {"exp(x)", 1e-9, 1, std::exp(1e-9)},
        {"exp(x)", 1e-9, 3, std::exp(1e-9)},
        {"x^2", 1e154, 2, 2.0},
        {"sin(1000*x)", 0.3, 1, 1e3 * std::cos(300.0)},
        {"sin(1000*x)", 0.3, 3, -1e9 * std::cos(300.0)},
        {"tanh(x)", 25.0, 1, 1.0 / (std::cosh(25.0) * std::cosh(25.0))},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::string(test.text) + ", order " + std::to_string(test.order));
        Function f(test.text, {"x"});
        const Estimate exact = f.DerivativeExact(test.at, test.order);
        const Estimate adaptive = f.DerivativeAdaptive(test.at, test.order);
        const double exactError = RelativeError(exact.value, test.exact);
        EXPECT_LE(exactError, kBound[test.order]);
        EXPECT_TRUE(!adaptive.converged || RelativeError(adaptive.value, test.exact) > exactError)
            << "adaptive " << adaptive.value << " exact " << exact.value;
    }
}

TEST(DerivativeExact, OtherVariablesAtTheirCurrentValues) {
    Function f("a * tan(x) + y^2 * x", {"x", "a", "y"});
    f.Set("a", 2.0);
    f.Set("y", 3.0);
    f.Set("x", 7.0);
    const double t = std::tan(0.4), sec2 = 1.0 / (std::cos(0.4) * std::cos(0.4));
    const double exact[] = {0, 2 * sec2 + 9, 4 * sec2 * t, 4 * sec2 * (1 + 3 * t * t)};
    for (int order = 1; order <= 3; ++order)
        EXPECT_LE(RelativeError(f.DerivativeExact(0.4, order).value, exact[order]), kBound[order]);
    EXPECT_EQ(f.Get("x"), 7.0); // nothing changes
    EXPECT_EQ(f.Get("a"), 2.0);
    // Constants of the Function and a user function applied to a constant are constants.
    const Function g("k * x^2 + sq(3)", {"x"}, {{"k", 5}},
                     UserFunctions().Add("sq", [](double v) { return v * v; }));
    const Estimate e = g.DerivativeExact(2.0);
    EXPECT_TRUE(e.converged);
    EXPECT_EQ(e.value, 20.0);
}

// Where the derivative cannot pass, the result says so; where the text merely uses an
// integer of its own, it does not.
TEST(DerivativeExact, NotConvergedWhereTheDerivativeIsLost) {
    const UserFunctions sq = UserFunctions().Add("sq", [](double v) { return v * v; });
    const char* const lost[] = {
        "sq(x)",                           // a user function takes doubles
        "var v[3] := {1, 2, 3}; v[x] * x", // an index that depends on x
        "shl(1, x)",                       // a shift count that depends on x
        "root(8, x)",                      // the degree of a root
        "sqrt(x - 1)",                     // an infinite slope at x = 1
    };
    for (const char* text : lost) {
        SCOPED_TRACE(text);
        const Function f(text, {"x"}, {}, sq);
        EXPECT_FALSE(f.DerivativeExact(1.0).converged);
    }
    const char* const kept[] = {"var v[3] := {1, 2, 3}; v[1] * x", "shl(x, 2)", "root(x, 2)",
                                "for (var i := 0; i < 3; i += 1) { x += i }; x", "sq(2) * x"};
    for (const char* text : kept) {
        SCOPED_TRACE(text);
        const Function f(text, {"x"}, {}, sq);
        EXPECT_TRUE(f.DerivativeExact(4.0).converged);
    }
}

TEST(DerivativeExact, FailsWithNaN) {
    const Function none("1 + 2", {});
    EXPECT_TRUE(std::isnan(none.DerivativeExact(1.0).value));
    const Function f("x^2", {"x"});
    for (int order : {0, 4, -1}) {
        const Estimate e = f.DerivativeExact(1.0, order);
        EXPECT_TRUE(std::isnan(e.value));
        EXPECT_FALSE(e.converged);
    }
    // A fault while evaluating (an index out of range) is NaN.
    const Function fault("var v[2] := {1, 2}; v[x + 2] * x", {"x"});
    EXPECT_TRUE(std::isnan(fault.DerivativeExact(1.0).value));
    Function moved("x", {"x"});
    Function other(std::move(moved));
    EXPECT_TRUE(std::isnan(moved.DerivativeExact(1.0).value)); // NOLINT: moved-from on purpose
    EXPECT_EQ(other.DerivativeExact(1.0).value, 1.0);
}

TEST(DerivativeExact, UnderTheFunctionsTimeLimit) {
    Varnel::Math::Limits limits;
    limits.seconds = 0.05;
    const Function f("var s := 0; for (var i := 0; i < 1e15; i += 1) { s += x }; s", {"x"}, {}, {},
                     limits);
    const Estimate e = f.DerivativeExact(1.0);
    EXPECT_TRUE(std::isnan(e.value));
    EXPECT_FALSE(e.converged);
}

// Every rule of the engine that the Jets repeat (comparisons, logic, the functions that
// step, the tolerance of equal and not_equal, NaN as a condition), at NaN of either sign,
// zeros of either sign, infinities and the switching points: the value part on Jets is the
// double engine's bit for bit, with x a constant (Gradient of a Function without variables
// returns the value part itself) and with x varying (Gradient's value where it has one, and
// DerivativeExact's NaN, which is the value part's).
TEST(DerivativeExact, ValuePartIsTheDoubleEnginesOnEveryRule) {
    const char* const texts[] = {
        "x == 1",
        "x != 1",
        "x < 0",
        "x <= 0",
        "x > 0",
        "x >= 0",
        "x == x",
        "x != x",
        "(x and 1) + 2 * (x or 0) + 4 * (x nand 1)",
        "(x nor 0) + 2 * (x xor 1) + 4 * (x xnor 0)",
        "not(x)",
        "min(x, 1) + max(-1, x)",
        "min(x, -x)",
        "max(x, 0)",
        "clamp(-1, x, 1)",
        "iclamp(-1, x, 1)",
        "inrange(-1, x, 1)",
        "sgn(x)",
        "abs(x)",
        "frac(x)",
        "trunc(x)",
        "round(x)",
        "floor(x) + 2 * ceil(x)",
        "roundn(x, 2)",
        "roundn(1.2345, x)",
        "equal(x, 1)",
        "not_equal(x, 1)",
        "equal(x, x)",
        "not_equal(x, x)",
        "27 * not_equal(x, x)",
        "x ? 1 : 2",
        "if (x, 1, 2)",
        "if (x) 3; else 4;",
        "x % 2",
        "mod(2, x)",
        "sinc(x)",
        "expm1(x)",
        "log1p(x)",
        "root(x, 3)",
        "shl(x, 2) + shr(x, 1)",
        "abs(x) - x",
        "var y := 0; while ((y < 3) and (x == x)) { y += 1 }; y * x",
        "switch { case x < 0 : -1; case x > 0 : 1; default : x; }",
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double points[] = {nan,  -nan, 0.0,  -0.0, inf, -inf,  1.0,
                             -1.0, 0.5,  -0.5, 2.5,  4.0, 1e300, 5e-324};
    // Where two NaNs of different signs meet in one operation, which sign the result takes
    // is the compiled operation's choice, not the same on both: only NaN is asked for.
    Function mixed("expm1(x) + log1p(x)", {"x"});
    EXPECT_TRUE(std::isnan(mixed(-nan)));
    EXPECT_TRUE(std::isnan(mixed.DerivativeExact(-nan).value));
    for (const char* text : texts) {
        const Function varying(text, {"x"});
        for (const double at : points) {
            SCOPED_TRACE(std::string(text) + " at " + std::to_string(at));
            Function plain(text, {"x"});
            const double expected = plain(at);
            Function constant(text, {}, {{"x", at}});
            double none = 0.0;
            EXPECT_TRUE(SameBits(constant(), constant.Gradient(&none, &none)));
            double partial = kSentinel;
            const double jetValue = varying.Gradient(&at, &partial);
            if (!std::isnan(jetValue)) {
                EXPECT_TRUE(SameBits(expected, jetValue));
            }
            if (std::isnan(expected)) {
                EXPECT_TRUE(SameBits(expected, varying.DerivativeExact(at).value));
            }
        }
    }
}

// Where the text has a kink or a jump exactly at the point, the derivative of the order
// asked does not exist: not converged, error infinite, the branch's derivative as value.
// A little away from the point, the same text converges to its one-sided derivative.
TEST(DerivativeExact, NotConvergedWhereTheDerivativeDoesNotExist) {
    const struct {
        const char* text;
        double at;
        int order;     // the lowest order that does not exist
        double branch; // the derivative of that order of the branch the text takes
        double nearby; // the first derivative just above the point
    } cases[] = {
        {"abs(x)", 0.0, 1, 1.0, 1.0},
        {"abs(x)", -0.0, 1, 1.0, 1.0},
        {"abs(x - 2)", 2.0, 1, 1.0, 1.0},
        {"abs(x^3)", 0.0, 3, 6.0, 3e-6},
        {"floor(x)", 3.0, 1, 0.0, 0.0},
        {"ceil(x)", -3.0, 1, 0.0, 0.0},
        {"floor(-x^2)", 0.0, 1, 0.0, 0.0}, // moves down off an integer: a jump
        {"trunc(x)", 1.0, 1, 0.0, 0.0},
        {"trunc(x)", -2.0, 1, 0.0, 0.0},
        {"frac(x)", 2.0, 1, 1.0, 1.0},
        {"round(x)", 0.5, 1, 0.0, 0.0},
        {"round(x)", -1.5, 1, 0.0, 0.0},
        {"roundn(x, 1)", 0.25, 1, 0.0, 0.0},
        {"sgn(x)", 0.0, 1, 0.0, 0.0},
        {"sgn(x^2)", 0.0, 1, 0.0, 0.0},
        {"x % 2", 4.0, 1, 1.0, 1.0},
        {"mod(6, x)", 3.0, 1, -2.0, -1.0},
        {"min(x, 1)", 1.0, 1, 1.0, 0.0},
        {"max(x, 1)", 1.0, 1, 1.0, 1.0},
        {"min(x^2, 0)", 0.0, 1, 0.0, 0.0}, // takes x^2 at the tie, 0 around it
        {"clamp(-1, x, 1)", 1.0, 1, 1.0, 0.0},
        {"x < 0 ? -x : x", 0.0, 1, 1.0, 1.0},
        {"x <= 0 ? 0 : x^2", 0.0, 1, 0.0, 2e-3},
        {"(x^2 <= 0) * x", 0.0, 1, 1.0, 0.0},
        {"x == 1 ? 5 : x", 1.0, 1, 0.0, 1.0},
        {"if (x - 1) x; else 0;", 1.0, 1, 0.0, 1.0},
        {"(x - 1) and 1", 1.0, 1, 0.0, 0.0},
        {"var s := 0; for (var i := 0; i < x; i += 1) { s += 1 }; s + x", 3.0, 1, 1.0, 1.0},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::string(test.text) + " at " + std::to_string(test.at));
        const Function f(test.text, {"x"});
        for (int order = 1; order <= 3; ++order) {
            const Estimate e = f.DerivativeExact(test.at, order);
            if (order < test.order) {
                EXPECT_TRUE(e.converged) << "order " << order;
                continue;
            }
            EXPECT_FALSE(e.converged) << "order " << order;
            EXPECT_TRUE(std::isinf(e.error)) << "order " << order;
            EXPECT_TRUE(std::isfinite(e.value)) << "order " << order;
            if (order == test.order) {
                EXPECT_EQ(e.value, test.branch);
            }
        }
        const Estimate away = f.DerivativeExact(test.at + 1e-3);
        EXPECT_TRUE(away.converged);
        EXPECT_NEAR(away.value, test.nearby, 1e-9);
        EXPECT_TRUE(std::isfinite(away.error));
    }
    // Gradient fails there, leaving the partials alone.
    const Function g("abs(x) + y", {"x", "y"});
    const double at[] = {0.0, 1.0};
    double gradient[2] = {kSentinel, kSentinel};
    EXPECT_TRUE(std::isnan(g.Gradient(at, gradient)));
    EXPECT_EQ(gradient[0], kSentinel);
    const double away[] = {0.5, 1.0};
    EXPECT_EQ(g.Gradient(away, gradient), 1.5);
    EXPECT_EQ(gradient[0], 1.0);
    // A lost derivative outweighs a kink: an index through abs(x) makes the text constant
    // around 0, so the result is not converged for the loss, with a finite error.
    const Function index("var v[3] := {1, 2, 3}; v[abs(x)]", {"x"});
    const Estimate e = index.DerivativeExact(0.0);
    EXPECT_FALSE(e.converged);
    EXPECT_TRUE(std::isfinite(e.error));
}

// The calculator's derivative fails at such a point with the reason, instead of trying the
// adaptive route; elsewhere it gives the exact derivative.
TEST(DerivativeExact, CalculatorFailsWhereNoDerivativeExists) {
    const struct {
        const char* line;
        const char* reason; // empty where the line succeeds
        double value;
    } cases[] = {
        {"derivative('abs(x)', 'x', 0)",
         "derivative: the derivative does not exist at x = 0: the text has a kink or a jump "
         "there",
         0.0},
        {"derivative('floor(t)', 't', 2.5 - 0.5)",
         "derivative: the derivative does not exist at t = 2: the text has a kink or a jump "
         "there",
         0.0},
        {"derivative('abs(x^3)', 'x', 0, 3)",
         "derivative: the derivative of order 3 does not exist at x = 0: the text has a kink or "
         "a jump there",
         0.0},
        {"derivative('abs(x^3)', 'x', 0, 2)", "", 0.0},
        {"derivative('abs(x)', 'x', -2)", "", -1.0},
        {"derivative('x < 1 ? x^2 : 2*x - 1', 'x', 0.5)", "", 1.0},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.line);
        Varnel::Math::Calculator calculator;
        double value = kSentinel;
        std::string reason;
        const bool computed = calculator.Compute(test.line, &value, &reason);
        EXPECT_EQ(reason, test.reason);
        EXPECT_EQ(computed, std::string(test.reason).empty());
        if (computed) {
            EXPECT_EQ(value, test.value);
        }
    }
}

// The notes of an evaluation are its own: a user function that itself takes an exact
// derivative of another Function neither clears the outer evaluation's loss or kink nor
// sees them in its own result.
TEST(DerivativeExact, NestedExactCallLeavesTheOuterNotesAlone) {
    const Function inner("x^3", {"x"});
    const Function innerKink("floor(x)", {"x"});
    bool innerConverged = false;
    const UserFunctions functions = UserFunctions()
                                        .Add("d",
                                             [&](double v) {
                                                 const Estimate e = inner.DerivativeExact(v);
                                                 innerConverged = e.converged;
                                                 return e.value;
                                             })
                                        .Add("dk", [&](double v) {
                                            const Estimate e = innerKink.DerivativeExact(v);
                                            innerConverged = e.converged;
                                            return e.value;
                                        });
    const struct {
        const char* text;
        double at;
        bool inner; // whether the nested call itself converges
    } cases[] = {
        {"x * d(x)", 1.0, true},        // d receives x: the outer derivative is lost
        {"abs(x) + d(2)", 0.0, true},   // a kink before the nested call
        {"d(2) + abs(x)", 0.0, true},   // and after it
        {"abs(x) + dk(3)", 0.0, false}, // the inner one has a jump of its own
        {"x^2 + dk(3)", 1.0, false},    // which the outer one does not inherit
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.text);
        const Function outer(test.text, {"x"}, {}, functions);
        innerConverged = !test.inner;
        const Estimate e = outer.DerivativeExact(test.at);
        EXPECT_EQ(innerConverged, test.inner);
        EXPECT_EQ(e.converged, std::string(test.text) == "x^2 + dk(3)");
    }
    // Gradient as well.
    const Function outer("x * d(y)", {"x", "y"}, {}, functions);
    const double at[] = {1.0, 2.0};
    double gradient[2] = {kSentinel, kSentinel};
    EXPECT_TRUE(std::isnan(outer.Gradient(at, gradient)));
    EXPECT_EQ(gradient[0], kSentinel);
}

// One deadline for the whole call: a Gradient of many variables whose every evaluation
// fits in the limit, but not all of them together, fails within a bound of the limit.
TEST(Gradient, OneDeadlineForAllVariables) {
    const std::size_t n = 60;
    std::vector<std::string> names;
    std::string sum = "0";
    for (std::size_t i = 0; i < n; ++i) {
        names.push_back("x" + std::to_string(i));
        sum += " + " + names.back();
    }
    const std::string text =
        "var s := 0; for (var i := 0; i < k; i += 1) { s += x0 * 1e-9 }; s + " + sum;
    // A loop that takes at least 10 ms on doubles in the fastest of three runs; on Jets,
    // which do more for each operation, it takes longer.
    double k = 1e5;
    for (; k < 1e10; k *= 2) {
        Function probe(text, names, {{"k", k}});
        auto fastest = std::chrono::steady_clock::duration::max();
        for (int run = 0; run < 3; ++run) {
            const auto start = std::chrono::steady_clock::now();
            probe();
            fastest = std::min(fastest, std::chrono::steady_clock::now() - start);
        }
        if (fastest >= std::chrono::milliseconds(10))
            break;
    }
    Varnel::Math::Limits limits;
    limits.seconds = 0.3;
    const Function f(text, names, {{"k", k}}, {}, limits);
    // One evaluation on Jets fits in the limit (a few tens of milliseconds; three tries for
    // a loaded machine) ...
    bool oneFits = false;
    for (int run = 0; run < 3 && !oneFits; ++run)
        oneFits = f.DerivativeExact(1.0).converged;
    ASSERT_TRUE(oneFits);
    // ... sixty of them (at least 0.6 s) do not.
    const std::vector<double> at(n, 1.0);
    std::vector<double> gradient(n, kSentinel);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(std::isnan(f.Gradient(at.data(), gradient.data())));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 3.0);
    EXPECT_EQ(gradient[0], kSentinel);
}

// The first call compiles on Jets within its own deadline; a vector the text declares is
// made under the time check.
TEST(DerivativeExact, FirstCallCompilesWithinItsDeadline) {
    // The constructor's compile declares a vector of 160 MB under the same limit: a second
    // leaves it room under the sanitizers on a loaded machine, and the loop goes over it.
    Varnel::Math::Limits limits;
    limits.seconds = 1.0;
    const Function f("var v[2e7]; var s := 0; for (var i := 0; i < 1e15; i += 1) { s += x }; s",
                     {"x"}, {}, {}, limits);
    const auto start = std::chrono::steady_clock::now();
    const Estimate e = f.DerivativeExact(1.0);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_FALSE(e.converged);
    EXPECT_TRUE(std::isnan(e.value));
    EXPECT_LT(seconds, 6.0);
    // Each later call has a deadline of its own.
    EXPECT_FALSE(f.DerivativeExact(1.0).converged);
}

TEST(Gradient, PartialsOfSeveralVariables) {
    const struct {
        const char* text;
        std::vector<double> at;
        double value;
        std::vector<double> gradient;
    } cases[] = {
        {"x * y + z^2", {2, 3, 4}, 22, {3, 2, 8}},
        {"hypot(x, y)", {3, 4}, 5, {0.6, 0.8}},
        {"exp(x) * sin(y)",
         {1e-9, 0.5},
         std::exp(1e-9) * std::sin(0.5),
         {std::exp(1e-9) * std::sin(0.5), std::exp(1e-9) * std::cos(0.5)}},
        {"var s := 0; for (var i := 0; i < 3; i += 1) { s += x * y^i }; s",
         {2, 3},
         2 * 13,
         {13, 2 * (1 + 2 * 3)}},
        {"atan2(y, x)", {1, 1}, M_PI / 4, {-0.5, 0.5}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.text);
        const std::vector<std::string> names = {"x", "y", "z"};
        const Function f(test.text,
                         std::vector<std::string>(names.begin(), names.begin() + test.at.size()));
        std::vector<double> gradient(test.at.size(), kSentinel);
        const double value = f.Gradient(test.at.data(), gradient.data());
        EXPECT_LE(RelativeError(value, test.value), 1e-15);
        for (std::size_t i = 0; i < gradient.size(); ++i)
            EXPECT_LE(RelativeError(gradient[i], test.gradient[i]), 1e-14) << "partial " << i;
    }
}

TEST(Gradient, FailureLeavesTheGradientAlone) {
    const UserFunctions sq = UserFunctions().Add("sq", [](double v) { return v * v; });
    const double at[] = {1.0, 2.0};
    const char* const failing[] = {"sqrt(-x) + y", "sq(y) + x", "var v[2] := {1, 2}; v[x + 4]"};
    for (const char* text : failing) {
        SCOPED_TRACE(text);
        const Function f(text, {"x", "y"}, {}, sq);
        double gradient[2] = {kSentinel, kSentinel};
        EXPECT_TRUE(std::isnan(f.Gradient(at, gradient)));
        EXPECT_EQ(gradient[0], kSentinel);
        EXPECT_EQ(gradient[1], kSentinel);
    }
    const Function f("x + y", {"x", "y"});
    double gradient[2] = {kSentinel, kSentinel};
    EXPECT_TRUE(std::isnan(f.Gradient(nullptr, gradient)));
    EXPECT_TRUE(std::isnan(f.Gradient(at, nullptr)));
    EXPECT_EQ(gradient[0], kSentinel);
}

// The value part of the evaluation on Jets is operator()'s, bit for bit, on every corpus
// text that compiles as a Function of x; and the gradient agrees with a central difference
// where that difference is itself reliable (the text smooth around the point).
TEST(Gradient, ValueIsOperatorsOnTheCorpus) {
    char program[] = "exact_derivative_test";
    char corpus[] = VARNEL_FUZZ_CORPUS;
    char* argv[] = {program, corpus};
    std::size_t compared = 0, differenced = 0;
    for (const auto& file : CorpusFiles(2, argv)) {
        const std::string text = CorpusText(file);
        SCOPED_TRACE(file.filename().string() + ": " + text);
        std::unique_ptr<Function> f;
        try {
            f = std::make_unique<Function>(text, std::vector<std::string>{"x"});
        } catch (const std::exception&) {
            continue;
        }
        const double at = 0.5;
        const double value = (*f)(at);
        double gradient = kSentinel;
        const double jetValue = f->Gradient(&at, &gradient);
        if (std::isnan(jetValue))
            continue; // the derivative failed; the value is checked below without one
        ++compared;
        EXPECT_TRUE(SameBits(value, jetValue));
        // A central difference with its truncation and rounding error; where the text is
        // smooth and the second estimate agrees, so must the exact gradient.
        const double h = 1e-5;
        const double d1 = ((*f)(at + h) - (*f)(at - h)) / (2 * h);
        const double d2 = ((*f)(at + h / 2) - (*f)(at - h / 2)) / h;
        if (std::isfinite(d1) && std::isfinite(d2) &&
            std::fabs(d1 - d2) <= 1e-6 * std::max(1.0, std::fabs(d1))) {
            ++differenced;
            EXPECT_NEAR(gradient, d2, 1e-5 * std::max(1.0, std::fabs(d2)));
        }
    }
    // With x a constant the evaluation carries no derivative at all: the value still is
    // the double engine's, NaN and faults included.
    std::size_t constants = 0;
    for (const auto& file : CorpusFiles(2, argv)) {
        const std::string text = CorpusText(file);
        SCOPED_TRACE(file.filename().string() + ": " + text);
        try {
            Function f(text, {}, {{"x", 0.5}});
            ++constants;
            double none = 0.0; // no variables: nothing is read or written here
            EXPECT_TRUE(SameBits(f(), f.Gradient(&none, &none)));
        } catch (const std::exception&) {
        }
    }
    std::printf("corpus: %zu values compared with x varying, %zu gradients against differences, "
                "%zu values with x constant\n",
                compared, differenced, constants);
    EXPECT_GT(compared, 100u);
    EXPECT_GT(differenced, 50u);
}

} // namespace

// SPDX-License-Identifier: MIT
// The adaptive integrals and derivatives on C++ functions: exact answers, honest error
// estimates, failures of the function and the edge cases of the bounds.
#include "Adaptive.h"
#include "Expression.h"
#include "Function.h"
#include "adaptive_cases.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>

namespace {

using namespace adaptive_cases;
using Varnel::Math::Estimate;
using Varnel::Math::detail::DerivativeAdaptive;
using Varnel::Math::detail::IntegrateAdaptive;
using Varnel::Math::detail::kDerivativeBudget;
using Varnel::Math::detail::kIntegralBudget;
using Varnel::Math::detail::kRootBudget;
using Varnel::Math::detail::MinimumAdaptive;
using Varnel::Math::detail::RootAdaptive;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A C++ function as a RealFunction: the context is the function pointer.
double CallPlain(void* context, double x) {
    return reinterpret_cast<double (*)(double)>(context)(x);
}

void* Plain(double (*f)(double)) {
    return reinterpret_cast<void*>(f);
}

// A std::function as a RealFunction: the context is the std::function.
double CallFunction(void* context, double x) {
    return (*static_cast<const std::function<double(double)>*>(context))(x);
}

void* Context(const std::function<double(double)>& f) {
    return const_cast<void*>(static_cast<const void*>(&f));
}

Estimate Integrate(double (*f)(double), double lowerBound, double upperBound) {
    return IntegrateAdaptive(&CallPlain, Plain(f), lowerBound, upperBound);
}

Estimate Differentiate(double (*f)(double), double at, int order = 1) {
    return DerivativeAdaptive(&CallPlain, Plain(f), at, order);
}

void ExpectFailed(const Estimate& e) {
    EXPECT_TRUE(std::isnan(e.value));
    EXPECT_TRUE(std::isinf(e.error));
    EXPECT_FALSE(e.converged);
}

// Every case reaches its accuracy goal, says so, and its error estimate covers the error.
TEST(Adaptive, IntegralsOfTheTable) {
    for (const IntegralCase& c : kIntegrals) {
        SCOPED_TRACE(std::string(c.text) + " from " + std::to_string(c.lowerBound) + " to " +
                     std::to_string(c.upperBound));
        const Estimate e = Integrate(c.f, c.lowerBound, c.upperBound);
        const double error = std::fabs(e.value - c.exact);
        EXPECT_TRUE(e.converged);
        EXPECT_LE(error, e.error);
        // Oscillating integrals keep only what rounding leaves of their cancelling parts.
        EXPECT_LE(error, std::fmax(1e-12 * std::fabs(c.exact), 1e-15));
        EXPECT_GT(e.evaluations, 0u);
    }
}

TEST(Adaptive, DerivativesOfTheTable) {
    for (const DerivativeCase& c : kDerivatives) {
        SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.at) + ", order " +
                     std::to_string(c.order));
        const Estimate e = Differentiate(c.f, c.at, c.order);
        const double error = std::fabs(e.value - c.exact);
        EXPECT_TRUE(e.converged);
        EXPECT_LE(error, e.error);
        EXPECT_LE(error, (c.order == 1 ? 1e-9 : 1e-6) * std::fabs(c.exact));
    }
}

// The fixed-step column of the accuracy table evaluates the texts: they must be the same
// functions as the C++ ones.
TEST(Adaptive, TextsOfTheTableAreItsFunctions) {
    Varnel::Math::Expression expression;
    for (const IntegralCase& c : kIntegrals) {
        SCOPED_TRACE(c.text);
        // Points inside the interval: a quarter, half and three quarters across a finite
        // one, or that far from its finite bound.
        const double lower = std::fmin(c.lowerBound, c.upperBound);
        const double upper = std::fmax(c.lowerBound, c.upperBound);
        const bool finite = std::isfinite(lower) && std::isfinite(upper);
        const double from = std::isfinite(lower) ? lower : std::isfinite(upper) ? upper : 0;
        const double width = finite ? upper - lower : std::isfinite(lower) ? 1 : -1;
        for (double x : {from + width / 4, from + width / 2, from + 3 * width / 4})
            EXPECT_NEAR(c.f(x), expression.Execute(c.text, x, "x"), 1e-14 * std::fabs(c.f(x)));
    }
    for (const DerivativeCase& c : kDerivatives) {
        SCOPED_TRACE(c.text);
        EXPECT_NEAR(c.f(c.at), expression.Execute(c.text, c.at, "x"), 1e-14 * std::fabs(c.f(c.at)));
    }
}

TEST(Adaptive, BoundsEdgeCases) {
    const auto gauss = [](double x) { return std::exp(-x * x); };
    const Estimate zero = Integrate(gauss, 0.5, 0.5);
    EXPECT_EQ(0, zero.value);
    EXPECT_EQ(0, zero.error);
    EXPECT_EQ(0u, zero.evaluations);
    EXPECT_TRUE(zero.converged);

    // Reversed bounds negate the very same computation.
    const struct {
        double lowerBound, upperBound;
    } reversals[] = {{0, 1}, {0, kInf}, {-kInf, 0}, {-kInf, kInf}};
    for (const auto& r : reversals) {
        SCOPED_TRACE(std::to_string(r.lowerBound) + " to " + std::to_string(r.upperBound));
        const Estimate forward = Integrate(gauss, r.lowerBound, r.upperBound);
        const Estimate backward = Integrate(gauss, r.upperBound, r.lowerBound);
        EXPECT_TRUE(backward.converged);
        EXPECT_EQ(-forward.value, backward.value);
        EXPECT_EQ(forward.error, backward.error);
        EXPECT_EQ(forward.evaluations, backward.evaluations);
    }
    EXPECT_NEAR(-std::sqrt(kPi), Integrate(gauss, kInf, -kInf).value, 1e-15);

    for (double bound : {0.0, kInf, -kInf}) {
        SCOPED_TRACE(bound);
        const Estimate low = Integrate(gauss, kNaN, bound);
        ExpectFailed(low);
        EXPECT_EQ(0u, low.evaluations);
        ExpectFailed(Integrate(gauss, bound, kNaN));
    }
}

// A NaN or an infinity anywhere ends the operation at once, whichever method was running.
TEST(Adaptive, NonFiniteFunctionFails) {
    const struct {
        const char* what;
        double (*f)(double);
        double lowerBound, upperBound;
    } cases[] = {
        {"NaN everywhere", [](double) { return kNaN; }, 0, 1},
        {"inf everywhere", [](double) { return kInf; }, 0, kInf},
        {"-inf everywhere", [](double) { return -kInf; }, -kInf, kInf},
        {"NaN past 0.7", [](double x) { return x > 0.7 ? kNaN : x; }, 0, 1},
        {"NaN near the end", [](double x) { return x > 0.99 ? kNaN : 1.0; }, 0, 1},
        {"log of a negative part", [](double x) { return std::log(x); }, -1, 1},
        {"NaN far out", [](double x) { return std::fabs(x) > 100 ? kNaN : std::exp(-x * x); },
         -kInf, kInf},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Estimate e = Integrate(c.f, c.lowerBound, c.upperBound);
        ExpectFailed(e);
        EXPECT_GE(e.evaluations, 1u);
        EXPECT_LE(e.evaluations, 2000u); // promptly, not after the whole budget
    }
    const Estimate d = Differentiate([](double x) { return x > 1 ? kNaN : x; }, 1);
    ExpectFailed(d);
    EXPECT_LE(d.evaluations, 3u);
    ExpectFailed(Differentiate([](double x) { return std::sqrt(x); }, 0));
}

double Throwing(void* context, double x) {
    if (x > 0.5) {
        if (context)
            throw std::bad_alloc();
        throw std::runtime_error("no value here");
    }
    return x;
}

TEST(Adaptive, ExceptionsFromTheFunction) {
    ExpectFailed(IntegrateAdaptive(&Throwing, nullptr, 0, 1));
    ExpectFailed(DerivativeAdaptive(&Throwing, nullptr, 0.5));
    int flag = 0;
    EXPECT_THROW(IntegrateAdaptive(&Throwing, &flag, 0, 1), std::bad_alloc);
    EXPECT_THROW(DerivativeAdaptive(&Throwing, &flag, 0.5), std::bad_alloc);
}

// An integral that does not exist, or does not converge, stops within the budget and says
// it did not converge.
TEST(Adaptive, NoConvergence) {
    const struct {
        const char* what;
        double (*f)(double);
        double lowerBound, upperBound;
    } cases[] = {
        {"1/x from 0", [](double x) { return 1 / x; }, 0, 1},
        {"sin over the half line", [](double x) { return std::sin(x); }, 0, kInf},
        {"1 over the whole line", [](double) { return 1.0; }, -kInf, kInf},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Estimate e = Integrate(c.f, c.lowerBound, c.upperBound);
        EXPECT_FALSE(e.converged);
        EXPECT_LE(e.evaluations, kIntegralBudget);
    }
}

// Jumps, kinks and singularities inside the interval: bisection closes in on the point, and
// where the point's binary digits repeat (0.3, 1/3, 0.9) the totals are extrapolated, well
// before bisection alone would reach the tolerance (some 33 levels of 42 evaluations for a
// jump). Elsewhere (pi/4, 1/sqrt(2)) bisection goes on. Either way the estimate holds.
TEST(Adaptive, PointsInside) {
    const struct {
        double c;
        bool repeating;
    } places[] = {{0.3, true},
                  {1.0 / 3, true},
                  {0.9, true},
                  {std::atan(1.0), false},
                  {std::sqrt(0.5), false}};
    for (const auto& place : places) {
        const double c = place.c;
        const struct {
            const char* what;
            std::function<double(double)> f;
            double exact;
            std::size_t mostWhereRepeating;
        } cases[] = {
            {"jump", [c](double x) { return x >= c ? 1.0 : 0.0; }, 1 - c, 1000},
            {"jump from exp(x) to 2", [c](double x) { return x < c ? std::exp(x) : 2.0; },
             std::exp(c) - 1 + 2 * (1 - c), 1000},
            {"sqrt(abs(x-c))", [c](double x) { return std::sqrt(std::fabs(x - c)); },
             2.0 / 3 * (std::pow(c, 1.5) + std::pow(1 - c, 1.5)), 900},
            {"log(abs(x-c))", [c](double x) { return std::log(std::fabs(x - c)); },
             c * std::log(c) - c + (1 - c) * std::log(1 - c) - (1 - c), 900},
        };
        for (const auto& k : cases) {
            SCOPED_TRACE(std::string(k.what) + " at " + std::to_string(c));
            const Estimate e = IntegrateAdaptive(&CallFunction, Context(k.f), 0, 1, 1e-10);
            const double error = std::fabs(e.value - k.exact);
            EXPECT_TRUE(e.converged);
            EXPECT_LE(error, e.error);
            EXPECT_LE(error, 1e-9 * std::fabs(k.exact));
            if (place.repeating) {
                EXPECT_LE(e.evaluations, k.mostWhereRepeating);
            }
        }
    }
}

// Places whose binary digits repeat for k digits and then depart (0.3 + 2^-k): bisection
// sees the repetition long before the departure, and an extrapolation toward the repeating
// place would be off by the jump times 2^-k while claiming an error of 1e-14. Samples toward
// the place must reveal the departure, and bisection then settles the point itself. A jump
// is where bisection alone is always right: every converged result must hold its error.
TEST(Adaptive, PointsThatDepartFromRepeatingDigits) {
    for (const double base : {0.3, 1.0 / 3, 0.9, 1.0 / 7}) {
        for (const int k : {12, 16, 20, 24, 28, 32, 36, 40, 44, 48}) {
            for (const double sign : {-1.0, 1.0}) {
                const double c = base + sign * std::ldexp(1.0, -k);
                const struct {
                    const char* what;
                    std::function<double(double)> f;
                    double exact;
                } cases[] = {
                    {"jump", [c](double x) { return x >= c ? 1.0 : 0.0; }, 1 - c},
                    {"jump from exp(x) to 2", [c](double x) { return x < c ? std::exp(x) : 2.0; },
                     std::exp(c) - 1 + 2 * (1 - c)},
                };
                for (const auto& t : cases) {
                    SCOPED_TRACE(std::string(t.what) + " at " + std::to_string(base) + " + " +
                                 std::to_string(sign) + " * 2^-" + std::to_string(k));
                    const Estimate e = IntegrateAdaptive(&CallFunction, Context(t.f), 0, 1, 1e-10);
                    EXPECT_TRUE(e.converged);
                    EXPECT_LE(std::fabs(e.value - t.exact), e.error);
                    EXPECT_LE(std::fabs(e.value - t.exact), 1e-9 * t.exact);
                }
            }
        }
    }
}

// Where the digits do repeat, the extrapolation still settles what bisection cannot: a
// singularity |x - 1/3|^-s inside, whose panels' errors shrink too slowly for the doubles
// near 1/3.
TEST(Adaptive, SingularityInsideAtARepeatingPlace) {
    const double c = 1.0 / 3;
    const struct {
        const char* what;
        std::function<double(double)> f;
        double exact;
    } cases[] = {
        {"1/sqrt(abs(x-c))", [c](double x) { return 1 / std::sqrt(std::fabs(x - c)); },
         2 * (std::sqrt(c) + std::sqrt(1 - c))},
        {"abs(x-c)^-0.75", [c](double x) { return std::pow(std::fabs(x - c), -0.75); },
         4 * (std::pow(c, 0.25) + std::pow(1 - c, 0.25))},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.what);
        const Estimate e = IntegrateAdaptive(&CallFunction, Context(t.f), 0, 1, 1e-10);
        EXPECT_TRUE(e.converged);
        EXPECT_LE(std::fabs(e.value - t.exact), e.error);
        EXPECT_LE(std::fabs(e.value - t.exact), 1e-10 * t.exact);
        EXPECT_LE(e.evaluations, 1000u);
    }
}

// Three spikes of widths 1/10, 1/100 and 1/1000: the panels resolve the first two and miss
// the third between their nodes; a search on a grid as fine as their narrowest panel finds
// it, at a cost in proportion to what the panels took.
TEST(Adaptive, NarrowSpikeFound) {
    const Estimate e = Integrate(
        [](double x) {
            const double a = 1 / std::cosh(10 * (x - 0.2)), b = 1 / std::cosh(100 * (x - 0.4)),
                         c = 1 / std::cosh(1000 * (x - 0.6));
            return a * a + b * b * b * b + c * c * c * c * c * c;
        },
        0, 1);
    const double exact = 0.2108027355005492773756;
    EXPECT_TRUE(e.converged);
    EXPECT_LE(std::fabs(e.value - exact), e.error);
    EXPECT_LE(std::fabs(e.value - exact), 1e-12 * exact);
    EXPECT_LE(e.evaluations, 1500u);
}

// The whole budget goes on an integral out of reach, and then the operation fails.
TEST(Adaptive, BudgetSpent) {
    const Estimate e = Integrate([](double x) { return std::sin(1e4 * x * x); }, 0, 100);
    ExpectFailed(e);
    EXPECT_EQ(kIntegralBudget, e.evaluations);
}

// An integral of 0 cannot reach a relative tolerance; it converges on the rounding of the
// integral of |f| instead.
TEST(Adaptive, IntegralThatCancels) {
    const Estimate e = Integrate([](double x) { return std::sin(x); }, -1, 1);
    EXPECT_TRUE(e.converged);
    EXPECT_LE(std::fabs(e.value), e.error);
    EXPECT_LE(e.error, 100 * std::numeric_limits<double>::epsilon() * 2 * (1 - std::cos(1.0)));
}

TEST(Adaptive, DerivativeArguments) {
    const auto square = [](double x) { return x * x; };
    for (int order : {0, 4, -1}) {
        const Estimate e = Differentiate(square, 1, order);
        ExpectFailed(e);
        EXPECT_EQ(0u, e.evaluations);
    }
    for (double at : {kNaN, kInf, -kInf})
        ExpectFailed(Differentiate(square, at));

    // A derivative of 0 converges on an error small next to the function's size.
    const Estimate flat = Differentiate([](double x) { return std::cos(x); }, 0);
    EXPECT_TRUE(flat.converged);
    EXPECT_LE(std::fabs(flat.value), flat.error);
    EXPECT_LE(flat.error, 1e-6);
    EXPECT_LE(flat.evaluations, kDerivativeBudget);

    // Too rough to differentiate: no agreement between steps.
    const Estimate rough =
        Differentiate([](double x) { return std::sin(1e9 * x) + std::sin(3e7 * x); }, 1);
    EXPECT_FALSE(rough.converged);
}

// Roots in a bracket: smooth, at a bound, of odd multiplicity; none without a sign change.
TEST(Adaptive, Roots) {
    const struct {
        const char* what;
        double (*f)(double);
        double lowerBound, upperBound, root;
    } cases[] = {
        {"cos(x) - x", [](double x) { return std::cos(x) - x; }, 0, 1, 0.7390851332151606416553},
        {"x^2 - 2", [](double x) { return x * x - 2; }, 2, 0, 1.414213562373095048802},
        {"exp(x) - 1e10", [](double x) { return std::exp(x) - 1e10; }, 0, 100,
         23.02585092994045684018},
        {"root at the lower bound", [](double x) { return x - 1; }, 1, 5, 1},
        {"root at the upper bound", [](double x) { return std::sin(x); }, -1, 0, 0},
        {"triple root", [](double x) { return (x - 1) * (x - 1) * (x - 1); }, 0, 3, 1},
        {"steep", [](double x) { return std::atan(1e6 * (x - 0.3)); }, 0, 1, 0.3},
        {"tiny root", [](double x) { return x - 1e-200; }, -1, 1, 1e-200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Estimate e = RootAdaptive(&CallPlain, Plain(c.f), c.lowerBound, c.upperBound);
        EXPECT_TRUE(e.converged);
        EXPECT_LE(std::fabs(e.value - c.root), e.error);
        // A triple root is flat: f rounds to 0 within a cube root of the precision.
        const double goal = std::string(c.what) == "triple root" ? 1e-5 : 1e-12;
        EXPECT_LE(std::fabs(e.value - c.root), goal * std::fabs(c.root) + 1e-300);
        EXPECT_LE(e.evaluations, kRootBudget);
    }
    // A double root, or none, leaves no sign change in the bracket.
    for (auto f :
         {+[](double x) { return (x - 1) * (x - 1); }, +[](double x) { return x * x + 1; }}) {
        const Estimate e = RootAdaptive(&CallPlain, Plain(f), 0, 3);
        EXPECT_FALSE(e.converged);
        EXPECT_TRUE(std::isnan(e.value));
        EXPECT_EQ(2u, e.evaluations);
    }
    ExpectFailed(RootAdaptive(&CallPlain, Plain([](double x) { return std::log(x); }), -1, 2));
    ExpectFailed(RootAdaptive(&CallPlain, Plain([](double x) { return x; }), kNaN, 1));
    ExpectFailed(RootAdaptive(&CallPlain, Plain([](double x) { return x; }), -1, kInf));
}

// A bracketing method closes in on every change of sign, a jump's or a pole's as well as a
// root's. Where f stays large on both sides of the final bracket there is no root, and the
// result is not converged, though it says where the sign changes. Roots, steep, flat (odd
// multiplicity) or next to a jump elsewhere, still converge.
TEST(Adaptive, SignChangesThatAreNotRoots) {
    const struct {
        const char* what;
        std::function<double(double)> f;
        double lowerBound, upperBound, place;
        bool root;
    } cases[] = {
        {"sgn(x - 0.3)", [](double x) { return x > 0.3   ? 1.0
                                               : x < 0.3 ? -1.0
                                                         : 0.0; }, 0, 1, 0.3,
         false},
        {"1/(x - 0.3)", [](double x) { return 1 / (x - 0.3); }, 0, 1, 0.3, false},
        {"floor(x) - 0.5", [](double x) { return std::floor(x) - 0.5; }, 0.2, 1.7, 1, false},
        {"x < 0.3 ? -1 : 1", [](double x) { return x < 0.3 ? -1.0 : 1.0; }, 0, 1, 0.3, false},
        {"x < 0.3 ? x - 1 : x + 0.5", [](double x) { return x < 0.3 ? x - 1 : x + 0.5; }, 0, 1, 0.3,
         false},
        {"tan(x)", [](double x) { return std::tan(x); }, 1, 2, kPi / 2, false},
        {"x < 0.3 ? -1e-300 : 1e-300", [](double x) { return x < 0.3 ? -1e-300 : 1e-300; }, 0, 1,
         0.3, false},
        {"x - 0.3", [](double x) { return x - 0.3; }, 0, 1, 0.3, true},
        {"atan(1e6*(x-0.3))", [](double x) { return std::atan(1e6 * (x - 0.3)); }, 0, 1, 0.3, true},
        {"(x-1)^3", [](double x) { return (x - 1) * (x - 1) * (x - 1); }, 0, 3, 1, true},
        {"(x-1)^5", [](double x) { return std::pow(x - 1, 5); }, -2, 3, 1, true},
        {"cbrt(x - 0.3)", [](double x) { return std::cbrt(x - 0.3); }, 0, 1, 0.3, true},
        {"root beside a jump", [](double x) { return x < 0.5 ? x - 0.3 : 5.0; }, 0, 1, 0.3, true},
        {"1e-300 * (x - 0.3)", [](double x) { return 1e-300 * (x - 0.3); }, 0, 1, 0.3, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Estimate e = RootAdaptive(&CallFunction, Context(c.f), c.lowerBound, c.upperBound);
        EXPECT_EQ(c.root, e.converged);
        // Either way the value is the place of the sign change.
        EXPECT_NEAR(c.place, e.value, c.root ? 1e-5 : 1e-12);
        if (c.root) {
            EXPECT_LE(std::fabs(e.value - c.place), e.error);
        }
        EXPECT_LE(e.evaluations, kRootBudget);
    }
}

// Where the text is 0 at the result by rounding alone, the root is anywhere rounding leaves
// it so small: x^3 - 3x^2 + 3x - 1, evaluated as written, is exactly 0 some 4e-6 from its
// root at 1 and was called converged there with an error of 0. Roots where f is 0 at a
// double, by rounding or exactly, still converge, with an error of a few doubles.
TEST(Adaptive, RootsWhereTheTextRoundsToZero) {
    const struct {
        const char* what;
        std::function<double(double)> f;
        double lowerBound, upperBound, root;
        bool converges;
    } cases[] = {
        {"x^3 - 3x^2 + 3x - 1", [](double x) { return ((x - 3) * x + 3) * x - 1; }, 0, 3, 1, false},
        {"x^4 - 4x^3 + 6x^2 - 4x + 1 - 1e-12",
         [](double x) { return (((x - 4) * x + 6) * x - 4) * x + 1 - 1e-12; }, 1, 3, 1 + 1e-3,
         false},
        {"x - 0.3", [](double x) { return x - 0.3; }, 0, 1, 0.3, true},
        {"sin(x)", [](double x) { return std::sin(x); }, -1, 2, 0, true},
        {"cos(x) - x", [](double x) { return std::cos(x) - x; }, 0, 1, 0.7390851332151606416553,
         true},
        {"x^3 - 8", [](double x) { return x * x * x - 8; }, 0, 5, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Estimate e = RootAdaptive(&CallFunction, Context(c.f), c.lowerBound, c.upperBound);
        EXPECT_EQ(c.converges, e.converged);
        EXPECT_LE(std::fabs(e.value - c.root), e.error);
        if (c.converges) {
            EXPECT_LE(e.error,
                      std::fmax(1e-14 * std::fabs(c.root), std::numeric_limits<double>::min()));
        }
        EXPECT_LE(e.evaluations, kRootBudget);
    }
}

// Minima inside and at an end; the place within the error it states.
TEST(Adaptive, Minima) {
    const struct {
        const char* what;
        double (*f)(double);
        double lowerBound, upperBound, place;
    } cases[] = {
        {"(x-1)^2", [](double x) { return (x - 1) * (x - 1); }, -3, 4, 1},
        {"cos(x)", [](double x) { return std::cos(x); }, 2, 5, kPi},
        {"x*log(x)", [](double x) { return x * std::log(x); }, 0.01, 1,
         // 1 / e
         0.3678794411714423215955},
        {"x^4 - 3x (flat)", [](double x) { return x * x * x * x - 3 * x; }, 0, 3,
         // (3/4)^(1/3)
         0.9085602964160698},
        {"at the lower end", [](double x) { return std::exp(x); }, -1, 1, -1},
        {"at the upper end", [](double x) { return -x; }, 1, 2, 2},
        {"far out", [](double x) { return (x - 1e6) * (x - 1e6); }, 0, 2e6, 1e6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Estimate e = MinimumAdaptive(&CallPlain, Plain(c.f), c.lowerBound, c.upperBound);
        EXPECT_TRUE(e.converged);
        EXPECT_LE(std::fabs(e.value - c.place), e.error);
        EXPECT_LE(e.error, 1e-6 * std::fmax(std::fabs(c.place), 1));
        EXPECT_GE(e.value, c.lowerBound);
        EXPECT_LE(e.value, c.upperBound);
    }
    ExpectFailed(MinimumAdaptive(&CallPlain, Plain([](double x) { return std::sqrt(x); }), -1, 1));
    ExpectFailed(MinimumAdaptive(&CallPlain, Plain([](double x) { return x; }), 0, kNaN));
}

// Minima whose place Brent's bound does not hold: f flatter than a parabola, where Brent's
// method may stop early with f lower farther on, or a parabola its values round away under
// a large constant (1e14 + (x-0.7)^2 was called converged 0.08 away with an error of
// 5e-8), where the place is anywhere f is level with the minimum found. Every result must hold the
// true place within its error; the flat ones, whose values keep falling toward the place, converge
// when started again where f is lower, and those level over a wide interval must not claim
// convergence. Ordinary minima, including those under a constant that leaves the parabola to
// rounding, still converge.
TEST(Adaptive, MinimaWhereTheTextIsLevel) {
    const struct {
        const char* what;
        std::function<double(double)> f;
        double lowerBound, upperBound, place;
        bool converges;
    } cases[] = {
        {"(x-1)^4", [](double x) { return std::pow(x - 1, 4); }, -2, 3, 1, true},
        {"(x-1)^6", [](double x) { return std::pow(x - 1, 6); }, -2, 3, 1, true},
        {"x^8", [](double x) { return std::pow(x, 8); }, -1, 2, 0, true},
        {"(x-0.3)^4 + 1", [](double x) { return std::pow(x - 0.3, 4) + 1; }, 0, 1, 0.3, false},
        {"1e10 + (x-0.3)^2", [](double x) { return 1e10 + (x - 0.3) * (x - 0.3); }, 0, 1, 0.3,
         false},
        {"1e5 + (x-0.3)^2", [](double x) { return 1e5 + (x - 0.3) * (x - 0.3); }, 0, 1, 0.3, false},
        {"1e16 + (x-2)^2", [](double x) { return 1e16 + (x - 2) * (x - 2); }, -10, 10, 2, false},
        {"1e14 + (x-0.7)^2", [](double x) { return 1e14 + (x - 0.7) * (x - 0.7); }, 0, 1, 0.7,
         false},
        {"1e3 + (x-0.3)^2", [](double x) { return 1e3 + (x - 0.3) * (x - 0.3); }, 0, 1, 0.3, false},
        {"x^2 - 2x + 1", [](double x) { return x * x - 2 * x + 1; }, -3, 4, 1, true},
        {"(x-1)^2", [](double x) { return (x - 1) * (x - 1); }, -3, 4, 1, true},
        {"(x-1.5)^2 + 2", [](double x) { return (x - 1.5) * (x - 1.5) + 2; }, -10, 10, 1.5, true},
        {"cos(x)", [](double x) { return std::cos(x); }, 2, 4, kPi, true},
        {"x*log(x)", [](double x) { return x * std::log(x); }, 0.01, 1, 0.3678794411714423215955,
         true},
        {"cosh(x-0.7)", [](double x) { return std::cosh(x - 0.7); }, -1, 2, 0.7, true},
        {"at the lower end", [](double x) { return x; }, 0, 1, 0, true},
        {"at the upper end of a flat one", [](double x) { return -std::pow(x, 4); }, 0, 1, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Estimate e = MinimumAdaptive(&CallFunction, Context(c.f), c.lowerBound, c.upperBound);
        EXPECT_EQ(c.converges, e.converged);
        EXPECT_TRUE(std::isfinite(e.error));
        EXPECT_LE(std::fabs(e.value - c.place), e.error);
        if (c.converges) {
            EXPECT_LE(e.error, 1e-6 * std::fmax(std::fabs(c.place), 1));
        }
        EXPECT_LE(e.evaluations, kRootBudget);
    }
}

} // namespace

// The same table through Function, on the texts: the operations of the library's users.
namespace {

using Varnel::Math::Function;

TEST(AdaptiveFunction, TheTableOnTexts) {
    for (const IntegralCase& c : kIntegrals) {
        SCOPED_TRACE(std::string(c.text) + " from " + std::to_string(c.lowerBound) + " to " +
                     std::to_string(c.upperBound));
        Function f(c.text);
        const Estimate e = f.IntegrateAdaptive(c.lowerBound, c.upperBound);
        const double error = std::fabs(e.value - c.exact);
        EXPECT_TRUE(e.converged);
        EXPECT_LE(error, std::fmax(e.error, 1e-15));
        EXPECT_LE(error, std::fmax(1e-12 * std::fabs(c.exact), 1e-15));
    }
    for (const DerivativeCase& c : kDerivatives) {
        SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.at) + ", order " +
                     std::to_string(c.order));
        Function f(c.text);
        const Estimate e = f.DerivativeAdaptive(c.at, c.order);
        EXPECT_TRUE(e.converged);
        EXPECT_LE(std::fabs(e.value - c.exact), (c.order == 1 ? 1e-9 : 1e-6) * std::fabs(c.exact));
    }
}

// With respect to the first variable, the others at their current values; the first holds
// its value again afterwards, also after a fault, which fails the operation promptly.
TEST(AdaptiveFunction, FirstVariableAndFailures) {
    Function f("a * x^2", {"x", "a"});
    f.Set("x", 7);
    f.Set("a", 3);
    const Estimate slope = f.DerivativeAdaptive(2);
    EXPECT_NEAR(12, slope.value, 1e-9);
    const Estimate area = f.IntegrateAdaptive(0, 1);
    EXPECT_NEAR(1, area.value, 1e-12);
    EXPECT_EQ(7, f.Get("x"));
    EXPECT_EQ(3, f.Get("a"));

    Function faulty("var v[2] := {1, 2}; v[x > 0.5 ? 5 : 0]");
    faulty.Set("x", -4);
    ExpectFailed(faulty.IntegrateAdaptive(0, 1));
    EXPECT_EQ(-4, faulty.Get("x"));
    const Estimate nan = Function("log(x)").IntegrateAdaptive(-1, 1);
    ExpectFailed(nan);
    EXPECT_LT(nan.evaluations, 100u);

    ExpectFailed(Function("1", {}).IntegrateAdaptive(0, 1));
    ExpectFailed(Function("1", {}).DerivativeAdaptive(0));
    // Roots and minima: with respect to the first variable, which is restored.
    Function g("x^2 - a", {"x", "a"});
    g.Set("x", 9);
    g.Set("a", 2);
    const Estimate root = g.Root(0, 2);
    EXPECT_TRUE(root.converged);
    EXPECT_NEAR(std::sqrt(2.0), root.value, 1e-12);
    EXPECT_GT(root.evaluations, 2u);
    const Estimate minimum = g.Minimum(-1, 2);
    EXPECT_TRUE(minimum.converged);
    EXPECT_NEAR(0, minimum.value, 1e-7);
    EXPECT_EQ(9, g.Get("x"));
    ExpectFailed(Function("sqrt(x)").Root(-2, -1));
    ExpectFailed(Function("1", {}).Minimum(0, 1));
    const Estimate same = Function("x").IntegrateAdaptive(2, 2);
    EXPECT_EQ(0, same.value);
    EXPECT_EQ(0u, same.evaluations);
    EXPECT_TRUE(same.converged);
}

} // namespace

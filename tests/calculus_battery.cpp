// SPDX-License-Identifier: MIT
// The published battery of battery_cases.h, run on the adaptive operations, on GSL (QAGS,
// QAGIU, QAGIL or QAGI at the same relative tolerance; gsl_deriv_central with a step of
// 1e-6 max(1, |x|)) and on Boost.Math (adaptive Gauss-Kronrod, exp-sinh or sinh-sinh;
// finite_difference_derivative). Prints one row per case and a summary row per class of
// cases, with the total evaluations on the cases where both this library and GSL converged.
//
// Exits with status 1 when a case misses its goal: a converged result must have its error
// covered by its estimate and a relative error of at most 1e-9 (integrals at tolerance
// 1e-10) or 1e-6 (derivatives); a result that did not converge is accepted only where GSL
// does not get the value within that goal either (for derivatives of order 2 and 3, for
// which GSL has no routine, never). On the doubtful integrals, a converged result must
// cover its whole value with its error... and none may be converged with an infinite error.
// Roots and minima: a converged place must lie within its error and the case's goal; where
// GSL's Brent solver or minimizer or Boost gets the place, this library must too.
#include "Adaptive.h"
#include "battery_cases.h"
#include "error_cells.h"
#include "gsl_reference.h"

#include <boost/math/differentiation/finite_difference.hpp>
#include <boost/math/quadrature/exp_sinh.hpp>
#include <boost/math/quadrature/gauss_kronrod.hpp>
#include <boost/math/quadrature/sinh_sinh.hpp>
#include <boost/math/tools/minima.hpp>
#include <boost/math/tools/roots.hpp>
#include <boost/math/tools/toms748_solve.hpp>
#include <gsl/gsl_deriv.h>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_integration.h>
#include <gsl/gsl_min.h>
#include <gsl/gsl_roots.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace battery_cases;
using gsl_reference::CallCounted;
using gsl_reference::Counted;
using gsl_reference::GslCounted;
using Varnel::Math::Estimate;

constexpr double kTolerance = 1e-10;
constexpr double kIntegralGoal = 1e-9;
constexpr double kDerivativeGoal = 1e-6;

Estimate Gsl(double (*function)(double), double lower, double upper) {
    return gsl_reference::Integral(function, lower, upper, kTolerance);
}

Estimate Boost(double (*function)(double), double lower, double upper) {
    Counted counted{function};
    // Boost copies the function: the counter stays outside.
    auto f = [&counted](double x) { return counted(x); };
    double error = 0, l1 = 0, value = NAN;
    try {
        if (std::isinf(lower) && std::isinf(upper)) {
            boost::math::quadrature::sinh_sinh<double> method;
            value = method.integrate(f, kTolerance, &error, &l1);
        } else if (std::isinf(upper) || std::isinf(lower)) {
            const double a = std::isinf(upper) ? lower : upper;
            const double s = std::isinf(upper) ? 1 : -1;
            auto g = [&](double t) { return counted(a + s * t); };
            boost::math::quadrature::exp_sinh<double> method;
            value = method.integrate(g, 0.0, kInf, kTolerance, &error, &l1);
        } else {
            value = boost::math::quadrature::gauss_kronrod<double, 31>::integrate(
                f, lower, upper, 15, kTolerance, &error, &l1);
        }
    } catch (const std::exception&) {
        return {NAN, INFINITY, counted.evaluations, false};
    }
    return {value, error, counted.evaluations,
            std::isfinite(value) && error <= kTolerance * std::fabs(value)};
}

Estimate GslDerivative(const DerivativeCase& c) {
    Counted counted{c.f};
    gsl_function f = {&GslCounted, &counted};
    double value = 0, error = 0;
    const int status =
        gsl_deriv_central(&f, c.at, 1e-6 * std::fmax(std::fabs(c.at), 1), &value, &error);
    return {value, error, counted.evaluations,
            status == GSL_SUCCESS && error <= kDerivativeGoal * std::fabs(value)};
}

Estimate BoostDerivative(const DerivativeCase& c) {
    Counted counted{c.f};
    auto f = [&counted](double x) { return counted(x); };
    double error = 0;
    const double value =
        boost::math::differentiation::finite_difference_derivative(f, c.at, &error);
    return {value, error, counted.evaluations,
            std::isfinite(value) && error <= kDerivativeGoal * std::fabs(value)};
}

// Within the goal: converged, and truly that close.
bool Good(const Estimate& e, double exact, double goal) {
    return e.converged && RelativeError(e.value, exact) <= goal;
}

// One class of cases, summed for doc/accuracy.md.
struct Summary {
    int cases = 0;
    int converged[3] = {0, 0, 0}; // this library, GSL, Boost, within the goal
    double worst[3] = {0, 0, 0};  // largest relative error among those within the goal
    std::size_t evaluations[3] = {0, 0, 0};
    void Add(const Estimate* e, double exact, double goal) {
        ++cases;
        for (int i = 0; i < 3; ++i) {
            evaluations[i] += e[i].evaluations;
            if (Good(e[i], exact, goal)) {
                ++converged[i];
                worst[i] = std::fmax(worst[i], RelativeError(e[i].value, exact));
            }
        }
    }
};

std::string Bound(double b) {
    if (std::isinf(b))
        return b < 0 ? "-inf" : "inf";
    char text[32];
    std::snprintf(text, sizeof text, "%g", b);
    return text;
}

std::string Row(const Estimate& e, double exact) {
    char text[96];
    std::snprintf(text, sizeof text, "%s %zu%s",
                  ErrorCell(RelativeError(e.value, exact), 1).c_str(), e.evaluations,
                  e.converged ? "" : " (no)");
    return text;
}

const char* ClassOf(const IntegralCase& c) {
    if (std::isinf(c.lowerBound) && std::isinf(c.upperBound))
        return "integral, whole line";
    if (std::isinf(c.lowerBound) || std::isinf(c.upperBound))
        return "integral, half line";
    return "integral, finite";
}

const char* ClassOf(const DerivativeCase& c) {
    const double a = std::fabs(c.at);
    return a < 1e-2  ? "derivative, tiny point"
           : a > 1e2 ? "derivative, huge point"
                     : "derivative, ordinary point";
}

// A feature of the generated table at a place c, with its integral over [0, 1].
struct PlaceFeature {
    const char* what;
    std::function<double(double)> f;
    double exact;
};

double CallFeature(void* context, double x) {
    return static_cast<const PlaceFeature*>(context)->f(x);
}

// Roots and minima, beside GSL's Brent root solver and minimizer and Boost's TOMS 748 and
// Brent. A case with no answer has NaN as its place.
struct PlaceCase {
    const char* text;
    double (*f)(double);
    double lowerBound, upperBound;
    double place;
    double goal; // relative to max(|place|, 1e-300) for roots, to max(|place|, 1) for minima
};

const PlaceCase kRoots[] = {
    {"cos(x)-x", [](double x) { return std::cos(x) - x; }, 0, 1, 0.7390851332151606416553, 1e-12},
    {"x^2-2", [](double x) { return x * x - 2; }, 0, 2, 1.414213562373095048802, 1e-12},
    {"exp(x)-1e10", [](double x) { return std::exp(x) - 1e10; }, 0, 100, 23.02585092994045684018,
     1e-12},
    {"x^3-2*x-5", [](double x) { return (x * x - 2) * x - 5; }, 2, 3, 2.094551481542326591482,
     1e-12},
    {"x-1 (root at a bound)", [](double x) { return x - 1; }, 1, 5, 1, 1e-12},
    {"sin(x) (root at a bound)", [](double x) { return std::sin(x); }, -1, 0, 0, 1e-12},
    // A triple root is flat: f rounds to 0 within a cube root of the precision.
    {"(x-1)^3", [](double x) { return (x - 1) * (x - 1) * (x - 1); }, 0, 3, 1, 1e-5},
    {"(x-1)^5 (quintuple root)",
     [](double x) {
         const double d = x - 1;
         return d * d * d * d * d;
     },
     0, 3, 1, 1e-3},
    {"atan(1e6*(x-0.3))", [](double x) { return std::atan(1e6 * (x - 0.3)); }, 0, 1, 0.3, 1e-12},
    {"x-1e-200", [](double x) { return x - 1e-200; }, -1, 1, 1e-200, 1e-12},
    {"(x-1)^2 (no sign change)", [](double x) { return (x - 1) * (x - 1); }, 0, 3, NAN, 0},
    {"x^2+1 (no root)", [](double x) { return x * x + 1; }, -1, 1, NAN, 0},
    {"log(x) (NaN below 0)", [](double x) { return std::log(x); }, -1, 2, NAN, 0},
    // Evaluated as written, 0 by rounding some 4e-6 from its root: no 1e-12 to be had.
    {"x^3-3*x^2+3*x-1 (rounds to 0 about its root)",
     [](double x) { return ((x - 3) * x + 3) * x - 1; }, 0, 3, 1, 1e-12},
    // Sign changes without a root: a step, a pole, a jump of floor.
    {"sgn(x-0.3) (a step)", [](double x) { return x > 0.3   ? 1.0
                                                  : x < 0.3 ? -1.0
                                                            : 0.0; }, 0, 1,
     NAN, 0},
    {"1/(x-0.3) (a pole)", [](double x) { return 1 / (x - 0.3); }, 0, 1, NAN, 0},
    {"floor(x)-0.5 (a step)", [](double x) { return std::floor(x) - 0.5; }, 0.2, 1.7, NAN, 0},
};

const PlaceCase kMinima[] = {
    {"(x-1)^2", [](double x) { return (x - 1) * (x - 1); }, -3, 4, 1, 1e-6},
    {"cos(x)", [](double x) { return std::cos(x); }, 2, 5, kPi, 1e-6},
    {"x*log(x)", [](double x) { return x * std::log(x); }, 0.01, 1, 0.3678794411714423215955, 1e-6},
    {"x^4-3*x", [](double x) { return x * x * x * x - 3 * x; }, 0, 3, 0.9085602964160698, 1e-6},
    {"(x-1e6)^2", [](double x) { return (x - 1e6) * (x - 1e6); }, 0, 2e6, 1e6, 1e-6},
    {"exp(x) (at the lower end)", [](double x) { return std::exp(x); }, -1, 1, -1, 1e-6},
    {"-x (at the upper end)", [](double x) { return -x; }, 1, 2, 2, 1e-6},
    {"sqrt(x) (NaN below 0)", [](double x) { return std::sqrt(x); }, -1, 1, NAN, 0},
    // Flat minima: f falls on past where Brent's method first stops.
    {"(x-1)^4", [](double x) { return std::pow(x - 1, 4); }, -2, 3, 1, 1e-6},
    {"x^8", [](double x) { return std::pow(x, 8); }, -1, 2, 0, 1e-6},
};

Estimate GslRoot(const PlaceCase& c) {
    Counted counted{c.f};
    gsl_function f = {&GslCounted, &counted};
    gsl_root_fsolver* s = gsl_root_fsolver_alloc(gsl_root_fsolver_brent);
    Estimate e{NAN, INFINITY, 0, false};
    if (gsl_root_fsolver_set(s, &f, c.lowerBound, c.upperBound) == GSL_SUCCESS) {
        for (int i = 0; i < 500; ++i) {
            if (gsl_root_fsolver_iterate(s) != GSL_SUCCESS)
                break;
            const double lo = gsl_root_fsolver_x_lower(s), hi = gsl_root_fsolver_x_upper(s);
            e.value = gsl_root_fsolver_root(s);
            e.error = hi - lo;
            if (gsl_root_test_interval(lo, hi, 0, 1e-12) == GSL_SUCCESS) {
                e.converged = std::isfinite(e.value);
                break;
            }
        }
    }
    gsl_root_fsolver_free(s);
    e.evaluations = counted.evaluations;
    return e;
}

Estimate GslMinimum(const PlaceCase& c) {
    Counted counted{c.f};
    gsl_function f = {&GslCounted, &counted};
    gsl_min_fminimizer* s = gsl_min_fminimizer_alloc(gsl_min_fminimizer_brent);
    Estimate e{NAN, INFINITY, 0, false};
    // GSL needs a starting point below both ends: the middle, as a caller without one would.
    const double middle = (c.lowerBound + c.upperBound) / 2;
    if (gsl_min_fminimizer_set(s, &f, middle, c.lowerBound, c.upperBound) == GSL_SUCCESS) {
        for (int i = 0; i < 500; ++i) {
            if (gsl_min_fminimizer_iterate(s) != GSL_SUCCESS)
                break;
            const double lo = gsl_min_fminimizer_x_lower(s), hi = gsl_min_fminimizer_x_upper(s);
            e.value = gsl_min_fminimizer_x_minimum(s);
            e.error = hi - lo;
            // The place of a smooth minimum is known to about the square root of the
            // precision.
            if (gsl_min_test_interval(lo, hi, 1e-10, 1e-7) == GSL_SUCCESS) {
                e.converged = std::isfinite(e.value);
                break;
            }
        }
    }
    gsl_min_fminimizer_free(s);
    e.evaluations = counted.evaluations;
    return e;
}

Estimate BoostRoot(const PlaceCase& c) {
    Counted counted{c.f};
    auto f = [&counted](double x) { return counted(x); };
    std::uintmax_t iterations = 500;
    try {
        const auto r = boost::math::tools::toms748_solve(
            f, c.lowerBound, c.upperBound, boost::math::tools::eps_tolerance<double>(40),
            iterations);
        return {(r.first + r.second) / 2, (r.second - r.first) / 2, counted.evaluations,
                iterations < 500};
    } catch (const std::exception&) {
        return {NAN, INFINITY, counted.evaluations, false};
    }
}

Estimate BoostMinimum(const PlaceCase& c) {
    Counted counted{c.f};
    auto f = [&counted](double x) { return counted(x); };
    std::uintmax_t iterations = 500;
    const auto r =
        boost::math::tools::brent_find_minima(f, c.lowerBound, c.upperBound, 26, iterations);
    return {r.first, NAN, counted.evaluations, iterations < 500 && std::isfinite(r.second)};
}

// Within the case's goal: converged, and truly that close.
bool GoodPlace(const Estimate& e, const PlaceCase& c, bool root) {
    const double scale =
        root ? std::fmax(std::fabs(c.place), 1e-300) : std::fmax(std::fabs(c.place), 1);
    return e.converged && std::fabs(e.value - c.place) <= c.goal * scale;
}

// One table of roots or minima; false where the library misses a case: a converged result
// outside its own error or the goal, a case without an answer called converged, or no
// answer where GSL or Boost gets one.
bool Places(const char* title, const PlaceCase* cases, std::size_t count, bool root) {
    bool ok = true;
    std::printf("\n| %s | bracket | this library | GSL | Boost |\n|---|---|---|---|---|\n", title);
    for (std::size_t i = 0; i < count; ++i) {
        const PlaceCase& c = cases[i];
        Counted counted{c.f};
        const Estimate e[3] = {root ? Varnel::Math::detail::RootAdaptive(&CallCounted, &counted,
                                                                         c.lowerBound, c.upperBound)
                                    : Varnel::Math::detail::MinimumAdaptive(
                                          &CallCounted, &counted, c.lowerBound, c.upperBound),
                               root ? GslRoot(c) : GslMinimum(c),
                               root ? BoostRoot(c) : BoostMinimum(c)};
        std::printf("| `%s` | [%g, %g] |", c.text, c.lowerBound, c.upperBound);
        for (const Estimate& x : e) {
            const double off = std::isnan(c.place) ? NAN : std::fabs(x.value - c.place);
            std::printf(" %s %zu%s |", x.converged ? ErrorCell(off, 1).c_str() : "-", x.evaluations,
                        x.converged ? "" : " (no)");
        }
        std::printf("\n");
        if (std::isnan(c.place)) {
            if (e[0].converged) {
                std::fprintf(stderr, "%s: converged to %g, with no answer\n", c.text, e[0].value);
                ok = false;
            }
            continue;
        }
        if (e[0].converged &&
            !(std::fabs(e[0].value - c.place) <= e[0].error && GoodPlace(e[0], c, root))) {
            std::fprintf(stderr, "%s: converged to %.17g (error %g), exact %.17g\n", c.text,
                         e[0].value, e[0].error, c.place);
            ok = false;
        }
        if (!e[0].converged && (GoodPlace(e[1], c, root) || GoodPlace(e[2], c, root))) {
            std::fprintf(stderr, "%s: not converged, GSL or Boost gets it\n", c.text);
            ok = false;
        }
    }
    return ok;
}

// Jumps, kinks and singularities at places whose binary digits repeat (0.3, 1/3, 0.9, 0.2,
// 0.6, 1/7, 5/7) and at those places moved by 2^-k, k = 12, 16, ..., 48, whose digits repeat
// for about k places and then depart: where bisection closes in on such a point, the
// repetition it sees says nothing of the digits it has not reached. Prints how many
// results are converged, how many of those the error estimate does not cover, how many miss
// the goal, and the evaluations. False where more converged results are uncovered than
// bisection alone leaves (9: kinks, square roots and logarithms at 0.6 and 0.9 moved by
// 2^-16 to 2^-32, whose panels' estimates fall a little short; measured with the
// extrapolation toward a point taken out), or any misses the goal.
bool RepeatingPlaces() {
    const double bases[] = {0.3, 1.0 / 3, 0.9, 0.2, 0.6, 1.0 / 7, 5.0 / 7};
    std::vector<double> places;
    for (const double base : bases) {
        places.push_back(base);
        for (int k = 12; k <= 48; k += 4)
            for (const double sign : {-1.0, 1.0})
                places.push_back(base + sign * std::ldexp(1.0, -k));
    }
    std::size_t cases = 0, converged = 0, uncovered = 0, offGoal = 0, evaluations = 0;
    for (const double c : places) {
        const PlaceFeature features[] = {
            {"jump", [c](double x) { return x >= c ? 1.0 : 0.0; }, 1 - c},
            {"jump from exp(x) to 2", [c](double x) { return x < c ? std::exp(x) : 2.0; },
             std::exp(c) - 1 + 2 * (1 - c)},
            {"abs(x-c)", [c](double x) { return std::fabs(x - c); },
             (c * c + (1 - c) * (1 - c)) / 2},
            {"sqrt(abs(x-c))", [c](double x) { return std::sqrt(std::fabs(x - c)); },
             2.0 / 3 * (std::pow(c, 1.5) + std::pow(1 - c, 1.5))},
            {"log(abs(x-c))", [c](double x) { return std::log(std::fabs(x - c)); },
             c * std::log(c) - c + (1 - c) * std::log(1 - c) - (1 - c)},
        };
        for (const PlaceFeature& feature : features) {
            const Estimate e = Varnel::Math::detail::IntegrateAdaptive(
                &CallFeature, const_cast<PlaceFeature*>(&feature), 0, 1, kTolerance);
            ++cases;
            evaluations += e.evaluations;
            if (!e.converged)
                continue;
            ++converged;
            const double error = std::fabs(e.value - feature.exact);
            if (error > e.error) {
                ++uncovered;
                std::printf("uncovered: %s at c = %.17g: error %.3g, estimate %.3g\n", feature.what,
                            c, error, e.error);
            }
            if (error > kIntegralGoal * std::fabs(feature.exact)) {
                ++offGoal;
                std::fprintf(stderr, "%s at c = %.17g: converged with error %g\n", feature.what, c,
                             error);
            }
        }
    }
    std::printf("\nRepeating and departing places: %zu cases, %zu converged, %zu of them "
                "outside their error estimate, %zu outside the goal; %zu evaluations\n",
                cases, converged, uncovered, offGoal, evaluations);
    return uncovered <= 9 && offGoal == 0;
}

} // namespace

int main() {
    gsl_set_error_handler_off();
    bool ok = true;
    std::map<std::string, Summary> summaries;
    std::vector<std::string> order;
    std::size_t both[2] = {0, 0};
    std::size_t bothRight[2] = {0, 0}; // GSL's converged results that are also within the goal
    std::size_t bothDerivatives[2] = {0, 0};

    std::printf("| integral | bounds | this library | GSL | Boost |\n|---|---|---|---|---|\n");
    for (const IntegralCase& c : kIntegrals) {
        Counted counted{c.f};
        const Estimate e[3] = {Varnel::Math::detail::IntegrateAdaptive(
                                   &CallCounted, &counted, c.lowerBound, c.upperBound, kTolerance),
                               Gsl(c.f, c.lowerBound, c.upperBound),
                               Boost(c.f, c.lowerBound, c.upperBound)};
        std::printf("| `%s` | [%s, %s] | %s | %s | %s |\n", c.text, Bound(c.lowerBound).c_str(),
                    Bound(c.upperBound).c_str(), Row(e[0], c.exact).c_str(),
                    Row(e[1], c.exact).c_str(), Row(e[2], c.exact).c_str());
        if (!summaries.count(ClassOf(c)))
            order.push_back(ClassOf(c));
        summaries[ClassOf(c)].Add(e, c.exact, kIntegralGoal);
        const double error = std::fabs(e[0].value - c.exact);
        if (e[0].converged &&
            !(error <= e[0].error && error <= kIntegralGoal * std::fabs(c.exact))) {
            std::fprintf(stderr, "%s: converged with error %g, estimate %g\n", c.text, error,
                         e[0].error);
            ok = false;
        }
        if (!e[0].converged && Good(e[1], c.exact, kIntegralGoal)) {
            std::fprintf(stderr, "%s: not converged, GSL gets it\n", c.text);
            ok = false;
        }
        if (e[0].converged && e[1].converged) {
            both[0] += e[0].evaluations;
            both[1] += e[1].evaluations;
        }
        if (Good(e[0], c.exact, kIntegralGoal) && Good(e[1], c.exact, kIntegralGoal)) {
            bothRight[0] += e[0].evaluations;
            bothRight[1] += e[1].evaluations;
        }
    }

    std::printf(
        "\n| doubtful integral | bounds | value | error | converged |\n|---|---|---|---|---|\n");
    for (const DoubtfulCase& c : kDoubtful) {
        Counted counted{c.f};
        const Estimate e = Varnel::Math::detail::IntegrateAdaptive(
            &CallCounted, &counted, c.lowerBound, c.upperBound, kTolerance);
        const Estimate gsl = Gsl(c.f, c.lowerBound, c.upperBound);
        std::printf("| `%s` | [%s, %s] | %g | %g | %s (GSL %s) |\n", c.text,
                    Bound(c.lowerBound).c_str(), Bound(c.upperBound).c_str(), e.value, e.error,
                    e.converged ? "yes" : "no", gsl.converged ? "yes" : "no");
        if (e.converged) {
            std::fprintf(stderr, "%s from %g to %g: converged to %g (error %g)\n", c.text,
                         c.lowerBound, c.upperBound, e.value, e.error);
            ok = false;
        }
    }

    std::printf("\n| derivative | at | order | this library | GSL | Boost |\n"
                "|---|---|---|---|---|---|\n");
    for (const DerivativeCase& c : kDerivatives) {
        Counted counted{c.f};
        const Estimate none{NAN, NAN, 0, false};
        const Estimate e[3] = {
            Varnel::Math::detail::DerivativeAdaptive(&CallCounted, &counted, c.at, c.order),
            c.order == 1 ? GslDerivative(c) : none, c.order == 1 ? BoostDerivative(c) : none};
        std::printf("| `%s` | %g | %d | %s | %s | %s |\n", c.text, c.at, c.order,
                    Row(e[0], c.exact).c_str(), c.order == 1 ? Row(e[1], c.exact).c_str() : "-",
                    c.order == 1 ? Row(e[2], c.exact).c_str() : "-");
        if (!summaries.count(ClassOf(c)))
            order.push_back(ClassOf(c));
        summaries[ClassOf(c)].Add(e, c.exact, kDerivativeGoal);
        const double error = std::fabs(e[0].value - c.exact);
        if (e[0].converged &&
            !(error <= e[0].error && error <= kDerivativeGoal * std::fabs(c.exact))) {
            std::fprintf(stderr, "%s at %g, order %d: converged with error %g, estimate %g\n",
                         c.text, c.at, c.order, error, e[0].error);
            ok = false;
        }
        if (!e[0].converged && (c.order > 1 || Good(e[1], c.exact, kDerivativeGoal))) {
            std::fprintf(stderr, "%s at %g, order %d: not converged\n", c.text, c.at, c.order);
            ok = false;
        }
        if (e[0].converged && e[1].converged) {
            bothDerivatives[0] += e[0].evaluations;
            bothDerivatives[1] += e[1].evaluations;
        }
    }

    ok = Places("root", kRoots, std::size(kRoots), true) && ok;
    ok = Places("minimum", kMinima, std::size(kMinima), false) && ok;
    ok = RepeatingPlaces() && ok;

    std::printf("\n| cases | this library: within goal, worst error, evaluations | GSL | Boost |\n"
                "|---|---|---|---|\n");
    for (const std::string& name : order) {
        const Summary& s = summaries[name];
        std::printf("| %s (%d) |", name.c_str(), s.cases);
        for (int i = 0; i < 3; ++i)
            std::printf(" %d, %s, %zu |", s.converged[i], ErrorCell(s.worst[i], 1).c_str(),
                        s.evaluations[i]);
        std::printf("\n");
    }
    std::printf("\nIntegrals where this library and GSL both converged: %zu evaluations, GSL %zu "
                "(ratio %.2f)\n",
                both[0], both[1], double(both[0]) / double(both[1]));
    std::printf("Integrals where both converged within the goal: %zu evaluations, GSL %zu "
                "(ratio %.2f)\n",
                bothRight[0], bothRight[1], double(bothRight[0]) / double(bothRight[1]));
    std::printf("Derivatives of order 1 where both converged: %zu evaluations, GSL %zu\n",
                bothDerivatives[0], bothDerivatives[1]);
    return ok ? 0 : 1;
}

// SPDX-License-Identifier: MIT
// Prints, as a Markdown table, the error and the evaluations of every case in
// adaptive_cases.h three ways: Expression's fixed-step operations on the case's text, the
// adaptive operations on the C++ function, and GSL on the same function (QAGS, QAGIU, QAGIL
// or QAGI with the same relative tolerance; gsl_deriv_central with a step of 1e-6 |x|).
//
// Exits with status 1 when an adaptive result misses its goals: where it converged, its
// error estimate must cover the true error, the relative error must be at most 1e-12 for an
// integral and 1e-9 for a first derivative (or a few rounding errors of the function's own
// size), and where GSL converged too, it must not need more than twice GSL's evaluations.
#include "Adaptive.h"
#include "Expression.h"
#include "adaptive_cases.h"
#include "error_cells.h"
#include "gsl_reference.h"

#include <gsl/gsl_deriv.h>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_integration.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

using namespace adaptive_cases;
using gsl_reference::CallCounted;
using gsl_reference::Counted;
using gsl_reference::GslCounted;
using Varnel::Math::Estimate;

constexpr double kTolerance = 1e-10;

// GSL's integral of the case, with its error, evaluations and whether it reports success
// within the tolerance.
Estimate Gsl(const IntegralCase& c) {
    return gsl_reference::Integral(c.f, c.lowerBound, c.upperBound, kTolerance);
}

Estimate Gsl(const DerivativeCase& c) {
    Counted counted{c.f};
    gsl_function f = {&GslCounted, &counted};
    double value = 0, error = 0;
    const int status =
        gsl_deriv_central(&f, c.at, 1e-6 * std::fmax(std::fabs(c.at), 1), &value, &error);
    return {value, error, counted.evaluations,
            status == GSL_SUCCESS && error <= 1e-6 * std::fabs(value)};
}

std::string Bound(double b) {
    if (std::isinf(b))
        return b < 0 ? "−∞" : "∞";
    if (b == kPi)
        return "π";
    if (b == 2 * kPi)
        return "2π";
    char text[32];
    std::snprintf(text, sizeof text, "%g", b);
    return text;
}

std::string Adaptive(const Estimate& e, double exact) {
    char text[96];
    std::snprintf(text, sizeof text, "%s | %s | %zu%s",
                  ErrorCell(RelativeError(e.value, exact)).c_str(),
                  ErrorCell(e.error / std::fabs(exact)).c_str(), e.evaluations,
                  e.converged ? "" : " (not converged)");
    return text;
}

// Checks one adaptive result against its goals; prints why it missed them.
bool Meets(const char* what, const Estimate& e, const Estimate& gsl, double exact,
           double relativeGoal, double floor) {
    bool ok = true;
    const double error = std::fabs(e.value - exact);
    if (!e.converged) {
        std::fprintf(stderr, "%s: not converged\n", what);
        ok = false;
    }
    if (e.converged && error > e.error) {
        std::fprintf(stderr, "%s: error %g above its estimate %g\n", what, error, e.error);
        ok = false;
    }
    if (error > std::fmax(relativeGoal * std::fabs(exact), floor)) {
        std::fprintf(stderr, "%s: relative error %g\n", what, error / std::fabs(exact));
        ok = false;
    }
    if (e.converged && gsl.converged && e.evaluations > 2 * gsl.evaluations) {
        std::fprintf(stderr, "%s: %zu evaluations, GSL %zu\n", what, e.evaluations,
                     gsl.evaluations);
        ok = false;
    }
    return ok;
}

} // namespace

int main() {
    gsl_set_error_handler_off();
    Varnel::Math::Expression expression;
    bool ok = true;

    std::printf("| integral | bounds | fixed-step error | adaptive error | estimate | "
                "evaluations | GSL error | estimate | evaluations |\n"
                "|---|---|---|---|---|---|---|---|---|\n");
    for (const IntegralCase& c : kIntegrals) {
        const double fixed = expression.Integrate(c.text, 0, "x", c.lowerBound, c.upperBound);
        Counted counted{c.f};
        const Estimate e = Varnel::Math::detail::IntegrateAdaptive(
            &CallCounted, &counted, c.lowerBound, c.upperBound, kTolerance);
        const Estimate gsl = Gsl(c);
        std::printf("| `%s` | [%s, %s] | %s | %s | %s |\n", c.text, Bound(c.lowerBound).c_str(),
                    Bound(c.upperBound).c_str(), ErrorCell(RelativeError(fixed, c.exact)).c_str(),
                    Adaptive(e, c.exact).c_str(), Adaptive(gsl, c.exact).c_str());
        // The integral of |f| bounds what rounding alone leaves of an oscillating integral.
        const std::string what = std::string(c.text) + " integral";
        ok &= Meets(what.c_str(), e, gsl, c.exact, 1e-12, 1e-15);
    }

    std::printf("\n| derivative | at | order | fixed-step error | adaptive error | estimate | "
                "evaluations | GSL error | estimate | evaluations |\n"
                "|---|---|---|---|---|---|---|---|---|---|\n");
    for (const DerivativeCase& c : kDerivatives) {
        const double fixed = c.order == 1   ? expression.Derivative(c.text, c.at, "x")
                             : c.order == 2 ? expression.DerivativeSecond(c.text, c.at, "x")
                                            : expression.DerivativeThird(c.text, c.at, "x");
        Counted counted{c.f};
        const Estimate e =
            Varnel::Math::detail::DerivativeAdaptive(&CallCounted, &counted, c.at, c.order);
        const Estimate gsl = c.order == 1 ? Gsl(c) : Estimate{NAN, NAN, 0, false};
        std::printf("| `%s` | %g | %d | %s | %s | %s |\n", c.text, c.at, c.order,
                    ErrorCell(RelativeError(fixed, c.exact)).c_str(), Adaptive(e, c.exact).c_str(),
                    c.order == 1 ? Adaptive(gsl, c.exact).c_str() : "— | — | —");
        const std::string what = std::string(c.text) + " derivative";
        // Higher orders lose more digits to rounding: goals of 1e-6 for them.
        ok &= Meets(what.c_str(), e, gsl, c.exact, c.order == 1 ? 1e-9 : 1e-6, 0);
    }
    return ok ? 0 : 1;
}

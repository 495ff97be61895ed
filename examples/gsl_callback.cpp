// SPDX-License-Identifier: MIT
// Hands expression text to the GNU Scientific Library through GlobalExpressionFunctionIn:
// adaptive integration over a finite and an infinite interval, a derivative with an error
// estimate, and a root by bracketing; and the integral once more through Function::Callback,
// on a text compiled once instead of on every call. Exits with status 1 when GSL reports a
// failure.
#include <varnel/Expression.h>
#include <varnel/Function.h>

#include <gsl/gsl_deriv.h>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_integration.h>
#include <gsl/gsl_math.h>
#include <gsl/gsl_roots.h>

#include <cmath>
#include <cstdio>

namespace {

bool Succeeded(int status, const char* what) {
    if (status != GSL_SUCCESS)
        std::fprintf(stderr, "%s: %s\n", what, gsl_strerror(status));
    return status == GSL_SUCCESS;
}

} // namespace

int main() {
    // Failures come back as status codes instead of aborting the program.
    gsl_set_error_handler_off();

    // Mode 1: GSL's argument is offered to the text as x.
    GlobalExpressionStruct record;
    record.expressionText = "exp(-x^2)";
    record.variableName = "x";
    record.mode = 1;
    gsl_function f = {&GlobalExpressionFunctionIn, &record};

    // Adaptive integration to a relative accuracy of 1e-12.
    gsl_integration_workspace* workspace = gsl_integration_workspace_alloc(1000);
    double value = 0, error = 0;
    if (!Succeeded(gsl_integration_qags(&f, 0, 1, 0, 1e-12, 1000, workspace, &value, &error),
                   "qags"))
        return 1;
    std::printf("QAGS  exp(-x^2) from 0 to 1    %-16.12g estimated error %.1e  "
                "sqrt(pi)/2*erf(1) = %.12g\n",
                value, error, std::sqrt(M_PI) / 2 * std::erf(1.0));

    // The same integral on a Function: compiled once here, then only evaluated. The text
    // counts its own evaluations in the variable n.
    Varnel::Math::Function integrand("n := n + 1; exp(-x^2)", {"x", "n"});
    gsl_function compiled = {&Varnel::Math::Function::Callback, &integrand};
    if (!Succeeded(gsl_integration_qags(&compiled, 0, 1, 0, 1e-12, 1000, workspace, &value, &error),
                   "qags"))
        return 1;
    std::printf("QAGS  the same on a Function   %-16.12g estimated error %.1e  "
                "%g evaluations, one compile\n",
                value, error, integrand.Get("n"));

    if (!Succeeded(gsl_integration_qagi(&f, 0, 1e-12, 1000, workspace, &value, &error), "qagi"))
        return 1;
    std::printf("QAGI  exp(-x^2) over the line  %-16.12g estimated error %.1e  sqrt(pi) = %.12g\n",
                value, error, std::sqrt(M_PI));
    gsl_integration_workspace_free(workspace);

    // The record may change between calls: each call reads it afresh. GSL adapts the step,
    // starting from one in proportion to x, where a fixed step of 1e-8 loses digits to
    // rounding at x = 1e6.
    record.expressionText = "x^2";
    const double x = 1e6;
    if (!Succeeded(gsl_deriv_central(&f, x, 1e-6 * x, &value, &error), "deriv"))
        return 1;
    Varnel::Math::Expression expression;
    std::printf("deriv x^2 at 1e6               %-16.12g estimated error %.1e  "
                "Derivative gives %.12g\n",
                value, error, expression.Derivative("x^2", x, "x"));

    // Brent's method on a bracket in which the function changes sign.
    record.expressionText = "x^2-2";
    gsl_root_fsolver* solver = gsl_root_fsolver_alloc(gsl_root_fsolver_brent);
    if (!Succeeded(gsl_root_fsolver_set(solver, &f, 0, 2), "brent"))
        return 1;
    int status = GSL_CONTINUE, iterations = 0;
    while (status == GSL_CONTINUE && iterations < 100) {
        ++iterations;
        if (!Succeeded(gsl_root_fsolver_iterate(solver), "brent"))
            return 1;
        status = gsl_root_test_interval(gsl_root_fsolver_x_lower(solver),
                                        gsl_root_fsolver_x_upper(solver), 0, 1e-12);
    }
    if (!Succeeded(status, "brent"))
        return 1;
    std::printf("Brent x^2-2 in [0, 2]          %-16.12g %d iterations             "
                "sqrt(2) = %.12g\n",
                gsl_root_fsolver_root(solver), iterations, std::sqrt(2.0));
    gsl_root_fsolver_free(solver);
}

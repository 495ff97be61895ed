// SPDX-License-Identifier: MIT
// Prints, as a Markdown table, the relative error of derivatives found five ways on texts
// whose derivatives are known in closed form: Function::DerivativeExact, DerivativeAdaptive
// (with its evaluations), the fixed steps of Derivative, DerivativeSecond and
// DerivativeThird, GSL's gsl_deriv_central (step 1e-6 max(1, |x|)) and Boost.Math's
// finite_difference_derivative (sixth order) on the same function in C++. GSL and Boost
// take first derivatives only.
//
// Exits with status 1 where the exact route misses its goal: a relative error of at most
// 1e-14 for a first derivative and 1e-12 for a second or third, converged.
#include "Function.h"
#include "error_cells.h"

#include <boost/math/differentiation/finite_difference.hpp>
#include <gsl/gsl_deriv.h>
#include <gsl/gsl_errno.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

struct Case {
    const char* text;
    double (*f)(double); // the text in C++, for GSL and Boost
    double at;
    int order;
    double exact;
};

double Exp(double x) {
    return std::exp(x);
}
double Square(double x) {
    return x * x;
}
double Sin1000(double x) {
    return std::sin(1000 * x);
}
double Tanh(double x) {
    return std::tanh(x);
}
double Sum4(double x) {
    double s = 0;
    for (int i = 1; i <= 4; ++i)
        s += std::pow(x, i);
    return s;
}
double Log1p(double x) {
    return std::log1p(x);
}
double Atan(double x) {
    return std::atan(x);
}

// d/dx of x + x^2 + x^3 + x^4 is 1 + 2x + 3x^2 + 4x^3, its third derivative 6 + 24x.
const Case kCases[] = {
    {"exp(x)", &Exp, 1e-9, 1, std::exp(1e-9)},
    {"exp(x)", &Exp, 1e-9, 3, std::exp(1e-9)},
    {"x^2", &Square, 1e154, 1, 2e154},
    {"x^2", &Square, 1e154, 2, 2},
    {"sin(1000*x)", &Sin1000, 0.3, 1, 1000 * std::cos(300.0)},
    {"sin(1000*x)", &Sin1000, 0.3, 3, -1e9 * std::cos(300.0)},
    {"tanh(x)", &Tanh, 25, 1, 4 * std::exp(-50.0) / std::pow(1 + std::exp(-50.0), 2)},
    {"log1p(x)", &Log1p, 1e-12, 1, 1 / (1 + 1e-12)},
    {"atan(x)", &Atan, 1e8, 1, 1 / (1 + 1e16)},
    {"var s := 0; for (var i := 1; i <= 4; i += 1) { s += x^i }; s", &Sum4, 0.5, 1,
     1 + 2 * 0.5 + 3 * 0.25 + 4 * 0.125},
    {"var s := 0; for (var i := 1; i <= 4; i += 1) { s += x^i }; s", &Sum4, 0.5, 3, 6 + 24 * 0.5},
};

double Gsl(double (*function)(double), double at) {
    gsl_function f = {[](double x, void* p) { return reinterpret_cast<double (*)(double)>(p)(x); },
                      reinterpret_cast<void*>(function)};
    double value = 0, error = 0;
    gsl_deriv_central(&f, at, 1e-6 * std::fmax(std::fabs(at), 1), &value, &error);
    return value;
}

} // namespace

int main() {
    gsl_set_error_handler_off();
    bool met = true;
    std::printf("| text | at | order | exact route | `DerivativeAdaptive` | fixed step | GSL | "
                "Boost |\n|---|---|---|---|---|---|---|---|\n");
    for (const Case& c : kCases) {
        Varnel::Math::Function f(c.text);
        const Varnel::Math::Estimate exact = f.DerivativeExact(c.at, c.order);
        const Varnel::Math::Estimate adaptive = f.DerivativeAdaptive(c.at, c.order);
        const double fixed = c.order == 1   ? f.Derivative(c.at)
                             : c.order == 2 ? f.DerivativeSecond(c.at)
                                            : f.DerivativeThird(c.at);
        const double exactError = RelativeError(exact.value, c.exact);
        if (!exact.converged || !(exactError <= (c.order == 1 ? 1e-14 : 1e-12))) {
            std::fprintf(stderr, "%s at %g, order %d: exact route off by %g\n", c.text, c.at,
                         c.order, exactError);
            met = false;
        }
        std::string adaptiveText = ErrorCell(RelativeError(adaptive.value, c.exact)) + " (" +
                                   std::to_string(adaptive.evaluations) + ")";
        if (!adaptive.converged)
            adaptiveText += ", not converged";
        std::string gsl = "–";
        std::string boost = "–";
        if (c.order == 1) {
            gsl = ErrorCell(RelativeError(Gsl(c.f, c.at), c.exact));
            boost = ErrorCell(RelativeError(
                boost::math::differentiation::finite_difference_derivative(c.f, c.at), c.exact));
        }
        char at[32];
        std::snprintf(at, sizeof at, "%g", c.at);
        std::printf("| `%s` | %s | %d | %s | %s | %s | %s | %s |\n", c.text, at, c.order,
                    ErrorCell(exactError).c_str(), adaptiveText.c_str(),
                    ErrorCell(RelativeError(fixed, c.exact)).c_str(), gsl.c_str(), boost.c_str());
    }
    return met ? 0 : 1;
}

// SPDX-License-Identifier: MIT
// GSL as the reference the accuracy tables compare with: a plain function counted as GSL
// evaluates it, and GSL's adaptive integral (QAGS, or QAGI, QAGIU, QAGIL for infinite
// bounds) of it, with its error, evaluations and whether GSL reports success.
#ifndef VARNEL_TESTS_GSL_REFERENCE_H
#define VARNEL_TESTS_GSL_REFERENCE_H

#include "Estimate.h"

#include <gsl/gsl_errno.h>
#include <gsl/gsl_integration.h>

#include <cmath>
#include <cstddef>
#include <utility>

namespace gsl_reference {

struct Counted {
    double (*f)(double);
    std::size_t evaluations = 0;
    double operator()(double x) {
        ++evaluations;
        return f(x);
    }
};

inline double CallCounted(void* context, double x) {
    return (*static_cast<Counted*>(context))(x);
}

inline double GslCounted(double x, void* context) {
    return CallCounted(context, x);
}

// Reversed bounds give the negated integral, as the library's do.
inline Varnel::Math::Estimate Integral(double (*function)(double), double lower, double upper,
                                       double tolerance) {
    Counted counted{function};
    gsl_function f = {&GslCounted, &counted};
    gsl_integration_workspace* w = gsl_integration_workspace_alloc(1000);
    double sign = 1;
    if (lower > upper) {
        std::swap(lower, upper);
        sign = -1;
    }
    double value = 0, error = 0;
    int status;
    if (std::isinf(lower) && std::isinf(upper))
        status = gsl_integration_qagi(&f, 0, tolerance, 1000, w, &value, &error);
    else if (std::isinf(upper))
        status = gsl_integration_qagiu(&f, lower, 0, tolerance, 1000, w, &value, &error);
    else if (std::isinf(lower))
        status = gsl_integration_qagil(&f, upper, 0, tolerance, 1000, w, &value, &error);
    else
        status = gsl_integration_qags(&f, lower, upper, 0, tolerance, 1000, w, &value, &error);
    gsl_integration_workspace_free(w);
    return {sign * value, error, counted.evaluations, status == GSL_SUCCESS};
}

} // namespace gsl_reference

#endif

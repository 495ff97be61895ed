// SPDX-License-Identifier: MIT
// Adaptive integrals and derivatives of a plain function of one variable, with error
// estimates. Internal to the library: the public operations evaluate a compiled text
// through a RealFunction. Boost.Math stays inside Adaptive.cpp.
#ifndef VARNEL_MATH_ADAPTIVE_H
#define VARNEL_MATH_ADAPTIVE_H

#include "Estimate.h"

#include <cstddef>

namespace Varnel {
namespace Math {
namespace detail {

// f(context, x). It may throw std::bad_alloc, which passes through the operation; any
// other exception, a NaN or an infinity ends the operation at once as a failure (value NaN,
// error infinity, converged false).
using RealFunction = double (*)(void* context, double x);

// Most evaluations one operation makes; past them it stops with converged false.
constexpr std::size_t kIntegralBudget = 100000;
constexpr std::size_t kDerivativeBudget = 400;

// The integral of f from lowerBound to upperBound; either bound may be -inf or +inf.
// Reversed bounds negate the integral, equal bounds give 0 with no evaluation, a NaN bound
// fails with no evaluation. The function is never evaluated at a finite bound, so it may be
// singular there (1/sqrt(x), log(x) from 0). See Estimate.h for when it has converged;
// tolerances below about 1e-14 are not reached, and a NaN tolerance means 1e-10.
Estimate IntegrateAdaptive(RealFunction f, void* context, double lowerBound, double upperBound,
                           double relativeTolerance = 1e-10);

// The derivative of order 1, 2 or 3 of f at `at`, by Richardson extrapolation of central
// differences with steps in proportion to |at| (Ridders' method). A non-finite `at` or
// another order fails with no evaluation. See Estimate.h for when it has converged.
Estimate DerivativeAdaptive(RealFunction f, void* context, double at, int order = 1);

} // namespace detail
} // namespace Math
} // namespace Varnel

#endif

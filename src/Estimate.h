// SPDX-License-Identifier: MIT
// Varnel::Math::Estimate: the result of an adaptive derivative or integral, with how far it
// may be off, what it cost and whether it reached the accuracy asked for.
//
//   value        the derivative or integral; a quiet NaN when the operation failed: the
//                function gave a NaN or an infinity, or threw, a bound or the point is NaN,
//                or the budget of evaluations was spent.
//   error        an estimate of |value - exact|, the absolute error; infinity on failure.
//                Where converged is true it is meant as a bound, not a typical size.
//   evaluations  how many times the function was evaluated, failed calls included.
//   converged    the accuracy was reached:
//                - an integral: error <= relativeTolerance * |value|, or, for an
//                  integral that cancels (of sin(x) over [-1, 1]), error <= 100 * epsilon
//                  * (the integral of |f|), which is all that rounding leaves. Equal bounds
//                  give value 0, error 0, evaluations 0 and converged true.
//                - a derivative of order n at x: error <= 1e-6 * max(|value|,
//                  |f(x)| / max(1, |x|)^n), a relative error of at most 1e-6 except where
//                  the derivative is small next to the function itself (d/dx cos x at 0).
//                  For n = 1, f(x) is taken as the mean of f(x - h) and f(x + h) at the
//                  first step h.
//                false also when the operation failed or spent its budget of evaluations
//                (then value is NaN and error infinity).
#ifndef VARNEL_MATH_ESTIMATE_H
#define VARNEL_MATH_ESTIMATE_H

#include <cstddef>

namespace Varnel {
namespace Math {

struct Estimate {
    double value;
    double error;            // estimated absolute error of value
    std::size_t evaluations; // how many times the function was evaluated
    bool converged;          // the requested accuracy was reached
};

} // namespace Math
} // namespace Varnel

#endif

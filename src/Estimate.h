// SPDX-License-Identifier: MIT
// Varnel::Math::Estimate: the result of an adaptive derivative, integral, root or minimum, with how
// far it may be off, what it cost and whether it reached the accuracy asked for.
//
//   value        the derivative, integral, root or place of the minimum; a quiet NaN when the
//   operation failed: the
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
//                - a derivative of order n at x: error <= 1e-6 * |value|, or, for a
//                  derivative that is 0 within its error (|value| <= error, d/dx cos x
//                  at 0), error <= 1e-6 * |f(x)| / max(1, |x|)^n. For n = 1, f(x) is taken
//                  as the mean of f(x - h) and f(x + h) at the first step h.
//                - a root: value is the middle of the final bracket and error its
//                  half-width, or more where f about it is no larger than rounding leaves
//                  it; converged where that error is within the relative tolerance (or 16
//                  doubles), and f shrinks toward 0 about the bracket. False, with value NaN, where
//                  f has the same sign at both bounds; false, with value the place of the sign
//                  change, where f stays as large on both sides of the bracket (a jump or a pole).
//                - a minimum: value is the middle and error the half-width of an interval
//                  at whose ends f rises above its value at the place Brent's method found
//                  (by more than rounding), or that reaches a bound; where f is lower
//                  inside, Brent's method starts again in it (flat minima such as (x-1)^4).
//                  Converged where Brent's method ended within the budget and the interval
//                  is at most four times the bound Brent's method gives; one under a large
//                  constant (1e10 + (x-0.3)^2), level over a wide interval, is not.
//                In every case a converged result has a finite error.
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

// SPDX-License-Identifier: MIT
// Adaptive integrals, derivatives, roots and minima of a plain function of one variable,
// with error estimates. Internal to the library: the public operations evaluate a compiled text
// through a RealFunction. Defined in AdaptiveIntegral.cpp, AdaptiveDerivative.cpp and
// AdaptiveRoot.cpp (roots and minima, and the scan for the lowest minimum), which alone include
// Boost.Math.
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
constexpr std::size_t kRootBudget = 500; // roots and minima

// The integral of f from lowerBound to upperBound; either bound may be -inf or +inf.
// Reversed bounds negate the integral, equal bounds give 0 with no evaluation, a NaN bound
// fails with no evaluation. The function is never evaluated at a finite bound, so it may be
// singular there (1/sqrt(x), log(x) from 0). See Estimate.h for when it has converged;
// tolerances below about 1e-14 are not reached, and a NaN tolerance means 1e-10.
Estimate IntegrateAdaptive(RealFunction f, void* context, double lowerBound, double upperBound,
                           double relativeTolerance = 1e-10);

// The derivative of order 1, 2 or 3 of f at `at`, by Richardson extrapolation of central
// differences (Ridders' method) with steps in proportion to max(1, |at|), then, where those
// do not converge, to min(1, |at|). A non-finite `at` or another order fails with no
// evaluation. See Estimate.h for when it has converged.
Estimate DerivativeAdaptive(RealFunction f, void* context, double at, int order = 1);

// A root of f in [lowerBound, upperBound] (either order), by Alefeld, Potra and Shi's
// bracketing method (TOMS 748): value is the middle of the final bracket and error its
// half-width, widened to where f is no larger than rounding leaves it. Not converged, with value
// NaN, where f has the same sign at both bounds; not converged, with value the place, where the
// sign changes by a jump or at a pole (f does not shrink toward 0 about the bracket); a bound where
// f is 0 is the root. A non-finite bound fails with no evaluation.
Estimate RootAdaptive(RealFunction f, void* context, double lowerBound, double upperBound,
                      double relativeTolerance = 1e-12);

// The place of a local minimum of f in [lowerBound, upperBound] (either order), by Brent's
// method; a minimum at a bound is approached from inside. The place of a smooth minimum is
// known only to about 1.5e-8 relative (f is flat there), so smaller tolerances are raised
// to that. value and error are the middle and the half-width of the interval about that
// place where f is level with the minimum found, within rounding (see Estimate.h). A
// non-finite bound fails with no evaluation.
Estimate MinimumAdaptive(RealFunction f, void* context, double lowerBound, double upperBound,
                         double relativeTolerance = 1e-10);

// The points of the scan LowestMinimum makes, and how many of the minima it finds are
// refined.
constexpr int kScanIntervals = 64;
constexpr int kScanRefined = 8;

// The lowest of the minima of f in [lowerBound, upperBound] (either order) that a scan
// finds, its bounds included: f at the kScanIntervals - 1 inner points of an even grid (not
// at the bounds, where f may be singular); each sample no larger than its neighbours on
// the grid (at the first and last inner points, than the one neighbour they have) marks
// the two grid intervals about it, and MinimumAdaptive refines the place in them, the
// lowest samples first and at most kScanRefined of them. The result is the refined place
// where f is lowest, with its error and convergence; evaluations count the whole scan. A
// well narrower than the grid's spacing may lie between two samples and be missed, and so
// may minima beyond the kScanRefined lowest samples. A sample where f gives a NaN or an
// infinity fails the whole operation, as does a non-finite bound (with no evaluation).
Estimate LowestMinimum(RealFunction f, void* context, double lowerBound, double upperBound,
                       double relativeTolerance = 1e-10);

} // namespace detail
} // namespace Math
} // namespace Varnel

#endif

// SPDX-License-Identifier: MIT
// What the adaptive operations' units (AdaptiveIntegral.cpp, AdaptiveDerivative.cpp,
// AdaptiveRoot.cpp) share: the evaluation of the caller's function within an operation's
// budget, the exception that ends an operation, and the failed estimate.
#ifndef VARNEL_MATH_ADAPTIVE_SHARED_H
#define VARNEL_MATH_ADAPTIVE_SHARED_H

#include "Adaptive.h"
#include "Estimate.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <new>

namespace Varnel {
namespace Math {
namespace detail {
namespace adaptive {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kEpsilon = std::numeric_limits<double>::epsilon();

// Thrown through the methods (Boost's among them) to end the whole operation.
struct Stop {
    bool budgetSpent; // else the function failed
};

// Evaluates the caller's function, counting, and turns every failure into Stop.
class Sampler {
public:
    Sampler(RealFunction f, void* context, std::size_t budget)
        : f_(f), context_(context), budget_(budget) {}

    double operator()(double x) {
        if (evaluations_ == budget_)
            throw Stop{true};
        ++evaluations_;
        double y;
        try {
            y = f_(context_, x);
        } catch (const std::bad_alloc&) {
            throw;
        } catch (...) {
            throw Stop{false};
        }
        if (!std::isfinite(y))
            throw Stop{false};
        return y;
    }

    std::size_t Evaluations() const { return evaluations_; }

private:
    RealFunction f_;
    void* context_;
    std::size_t budget_;
    std::size_t evaluations_ = 0;
};

// An operation that ended at a failure of the function or at its budget.
inline Estimate Failed(std::size_t evaluations) {
    return {kNaN, kInf, evaluations, false};
}

} // namespace adaptive
} // namespace detail
} // namespace Math
} // namespace Varnel

#endif

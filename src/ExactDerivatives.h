// SPDX-License-Identifier: MIT
// detail::ExactText: a text compiled on numbers that carry their derivatives (Jet.h), for
// Function's exact derivatives (Function-inl.h) and the calculator's derivative
// (Calculator-inl.h). The engine on Jets is compiled in a unit of its own,
// ExactDerivatives.cpp, so that the two instantiations of the engine build side by side;
// this header does not include the engine.
#ifndef VARNEL_MATH_EXACT_DERIVATIVES_H
#define VARNEL_MATH_EXACT_DERIVATIVES_H

#include "Estimate.h"
#include "Limits.h"

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Varnel {
namespace Math {

class UserFunctions;

namespace detail {

class ExactText {
public:
    // The highest order of derivative the numbers carry.
    static constexpr int kMaxOrder = 3;

    // Where the compile takes its parser from: a fresh one (Function's exact derivatives)
    // or the one the thread keeps for Jets (the calculator, whose compiles all take the
    // thread's parser).
    enum class Parser { Fresh, Kept };

    // The text compiled with the names, constants and user functions (none where null) as
    // Function compiles them, under the limits; null where it does not compile (a name
    // refused, a limit exceeded while compiling, a fault of the engine). The deadline of
    // the limits starts here, so that the call that compiles counts the compile in its
    // time. The user functions must outlive the ExactText.
    static std::unique_ptr<ExactText> Compile(const std::string& text,
                                              const std::vector<std::string>& names,
                                              const std::map<std::string, double>& constants,
                                              const UserFunctions* functions, const Limits& limits,
                                              Parser parser);

    virtual ~ExactText() = default;

    // A new deadline, for a call that finds the text compiled.
    virtual void Restart() = 0;

    // Function::DerivativeExact with the variables at values (one per name; at least one
    // name) and order from 1 to kMaxOrder.
    virtual Estimate Derivative(const double* values, int order) = 0;

    // Function::Gradient at the point `at` (one value per name); gradient is left alone
    // unless the value is returned.
    virtual double Gradient(const double* at, double* gradient) = 0;

    // Why the last call stopped where its deadline has passed or its cancellation is set
    // (the limit's wording); "" otherwise.
    virtual std::string StopReason() const = 0;
};

} // namespace detail
} // namespace Math
} // namespace Varnel

#endif

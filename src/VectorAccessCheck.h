// SPDX-License-Identifier: MIT
// The run-time vector access check that every compiled expression of the library carries:
// the engine's side of an index out of range. Compiled only where the engine is.
#ifndef VARNEL_MATH_VECTOR_ACCESS_CHECK_H
#define VARNEL_MATH_VECTOR_ACCESS_CHECK_H

#include "Engine.h"

#include <stdexcept>

namespace Varnel {
namespace Math {
namespace detail {

// Turns an out-of-range vector index into an exception instead of an access outside the
// vector, while a compiled expression is evaluated. The engine consults it only when the
// index is not a compile-time constant. Compiling evaluates no index; should it ever, the
// check answers "not handled" and the engine falls back to the vector's first element,
// so that compile never throws from here. Arm it once the compile has succeeded. The
// compiled expression keeps a pointer to it: it must outlive the expression.
class VectorAccessCheck final : public exprtk::vector_access_runtime_check {
public:
    // Arm(false) disarms it again, for a later compile that refers to it.
    void Arm(bool armed = true) { armed_ = armed; }

    bool handle_runtime_violation(violation_context&) override {
        if (!armed_)
            return false;
        throw std::out_of_range("vector index out of range");
    }

private:
    bool armed_ = false;
};

} // namespace detail
} // namespace Math
} // namespace Varnel

#endif

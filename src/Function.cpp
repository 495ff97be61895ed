// SPDX-License-Identifier: MIT
// The parts of Function's interface that do not touch the engine. The engine-facing
// members are in FunctionEngine.h, compiled with the engine in Expression.cpp.
#include "Function.h"

#include <limits>
#include <utility>

namespace Varnel {
namespace Math {

CompileError::CompileError(const std::string& reason, std::size_t position)
    : std::invalid_argument(reason), position_(position) {}

std::size_t CompileError::Position() const noexcept {
    return position_;
}

UserFunctions& UserFunctions::Add(const std::string& name, One callable) {
    entries_.push_back({name, std::move(callable)});
    return *this;
}

UserFunctions& UserFunctions::Add(const std::string& name, Two callable) {
    entries_.push_back({name, std::move(callable)});
    return *this;
}

UserFunctions& UserFunctions::Add(const std::string& name, Three callable) {
    entries_.push_back({name, std::move(callable)});
    return *this;
}

UserFunctions& UserFunctions::Add(const std::string& name, Four callable) {
    entries_.push_back({name, std::move(callable)});
    return *this;
}

const std::vector<UserFunctions::Entry>& UserFunctions::Entries() const noexcept {
    return entries_;
}

double Function::Callback(double argument, void* function) {
    if (function == nullptr)
        return std::numeric_limits<double>::quiet_NaN();
    return (*static_cast<Function*>(function))(argument);
}

} // namespace Math
} // namespace Varnel

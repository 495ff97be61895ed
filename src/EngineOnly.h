// SPDX-License-Identifier: MIT
// The switch that sends every Function's text to the engine's tree instead of the fast
// path: read from VARNEL_ENGINE_ONLY at first, set by Function::ForceEngine.
#ifndef VARNEL_MATH_ENGINE_ONLY_H
#define VARNEL_MATH_ENGINE_ONLY_H

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace Varnel {
namespace Math {
namespace detail {

// Whether the engine must evaluate every text: at first, whether VARNEL_ENGINE_ONLY is
// set to anything but empty or 0; Function::ForceEngine changes it.
inline std::atomic<bool>& EngineOnlyFlag() {
    static std::atomic<bool> only([] {
        const char* value = std::getenv("VARNEL_ENGINE_ONLY");
        return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
    }());
    return only;
}

inline bool EngineOnly() {
    return EngineOnlyFlag().load(std::memory_order_relaxed);
}

} // namespace detail
} // namespace Math
} // namespace Varnel

#endif

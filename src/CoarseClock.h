// SPDX-License-Identifier: MIT
// A monotonic clock that costs one load to read, for time limits that are checked at
// every loop iteration and every few thousand elements of work.
//
// A helper thread, started the first time the clock is used, stores the steady clock's
// time about every millisecond; readers load that time. The thread parks itself after a
// few seconds in which nobody started a timed call (Touch) and is woken by the next one,
// so that a process that stopped using time limits has no thread waking for it. A
// reading can lag the steady clock by the helper's period, or by more when the helper
// is not scheduled in time, so a check that relies on it also reads the steady clock now
// and then (Deadline in LimitChecks.h does so every 256 checks).
#ifndef VARNEL_MATH_COARSE_CLOCK_H
#define VARNEL_MATH_COARSE_CLOCK_H

#include <atomic>
#include <cstdint>

namespace Varnel {
namespace Math {
namespace detail {

class CoarseClock {
public:
    // Nanoseconds on the steady clock, as last stored by the helper thread.
    static std::int64_t Now() noexcept { return now_.load(std::memory_order_relaxed); }

    // Marks the clock as used and returns Now(); starts or wakes the helper where it is
    // not running, so that Now() advances from here on. Called when a timed call starts.
    static std::int64_t Touch() {
        if (!used_.load(std::memory_order_relaxed))
            MarkUsed();
        return Now();
    }

    // The steady clock itself, in the same unit: a system call's cost, not a load's.
    static std::int64_t Precise() noexcept;

    // The helper's state, for CoarseClock.cpp alone.
    static void MarkUsed();
    static std::atomic<std::int64_t> now_;
    static std::atomic<bool> used_;
};

} // namespace detail
} // namespace Math
} // namespace Varnel

#endif

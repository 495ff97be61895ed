// SPDX-License-Identifier: MIT
// A monotonic clock that costs one load to read, for time limits that are checked at
// every loop iteration and every few thousand elements of work.
//
// A helper thread, started the first time the clock is used, stores the steady clock's
// time about every millisecond; readers load that time. The thread parks itself after a
// few seconds in which nobody touched the clock (Touch: a timed call starting, or any
// check of a deadline) and is woken by the next touch, which stores the time anew, so
// that a process that stopped using time limits has no thread waking for it and a
// reading through Touch is never that of a parked clock. A reading can lag the steady
// clock by the helper's period, or by more when the helper is not scheduled in time, so
// a check that relies on it also reads the steady clock now and then (Deadline in
// LimitChecks.h does so every 256 checks).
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
    // not running (storing the time first), so that Now() advances from here on. Costs a
    // load and a branch, and a lock once in each of the helper's rounds of a second;
    // called when a timed call starts and at every check of its deadline.
    static std::int64_t Touch() {
        if (!used_.load(std::memory_order_acquire))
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

// SPDX-License-Identifier: MIT
// CoarseClock (CoarseClock.h): the helper thread that stores the time, its parking and
// waking, and what a fork does to it.
#include "CoarseClock.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <pthread.h>

namespace Varnel {
namespace Math {
namespace detail {

std::atomic<std::int64_t> CoarseClock::now_{0};
std::atomic<bool> CoarseClock::used_{false};

namespace {

// The helper's period, and how many of its rounds of a second may pass without a timed
// call before it parks.
constexpr std::chrono::milliseconds kPeriod{1};
constexpr int kTicksPerRound = 1000;
constexpr int kIdleRounds = 3;

enum class State { Stopped, Running, Parked };

// Never destroyed: the helper may still run while the process exits.
struct Shared {
    std::mutex mutex;
    std::condition_variable wake;
    State state = State::Stopped;
};

Shared& TheShared() {
    static Shared* const shared = new Shared;
    return *shared;
}

} // namespace

std::int64_t CoarseClock::Precise() noexcept {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

namespace {

void Tick() {
    std::atomic<std::int64_t>& now = CoarseClock::now_;
    std::atomic<bool>& used = CoarseClock::used_;
    Shared& shared = TheShared();
    std::unique_lock<std::mutex> lock(shared.mutex);
    int idle = 0;
    for (;;) {
        lock.unlock();
        for (int i = 0; i < kTicksPerRound; ++i) {
            now.store(CoarseClock::Precise(), std::memory_order_relaxed);
            std::this_thread::sleep_for(kPeriod);
        }
        lock.lock();
        if (used.exchange(false, std::memory_order_relaxed)) {
            idle = 0;
        } else if (++idle >= kIdleRounds) {
            shared.state = State::Parked;
            shared.wake.wait(lock, [&] { return shared.state == State::Running; });
            idle = 0;
        }
    }
}

// A child of fork has no helper thread: the first timed call there starts one. The mutex
// is held across the fork so that the child never inherits it locked by the helper.
void BeforeFork() {
    TheShared().mutex.lock();
}
void AfterForkInParent() {
    TheShared().mutex.unlock();
}
void AfterForkInChild() {
    Shared& shared = TheShared();
    shared.state = State::Stopped;
    CoarseClock::used_.store(false, std::memory_order_relaxed);
    shared.mutex.unlock();
}

} // namespace

void CoarseClock::MarkUsed() {
    static const int registered = pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild);
    static_cast<void>(registered);
    Shared& shared = TheShared();
    std::lock_guard<std::mutex> lock(shared.mutex);
    // The time first: a thread whose Touch sees the flag set reads this time or a later
    // one, never the 0 of a clock that was not started yet.
    now_.store(Precise(), std::memory_order_relaxed);
    used_.store(true, std::memory_order_release);
    if (shared.state == State::Stopped) {
        std::thread(Tick).detach();
        shared.state = State::Running;
    } else if (shared.state == State::Parked) {
        shared.state = State::Running;
        shared.wake.notify_one();
    }
}

} // namespace detail
} // namespace Math
} // namespace Varnel

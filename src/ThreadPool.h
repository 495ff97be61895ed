// SPDX-License-Identifier: MIT
// The threads the library keeps for Function::Evaluate over many points: one pool for the
// process, started at its first use with a thread for each processor the process may run
// on but one (the calling thread works too), and started again in a child after fork().
//
//   detail::ThreadPool::Shared().Run(3, [&](std::size_t participant) { ... });
//
// Run calls its work on the calling thread (participant 0) and on up to `helpers` threads
// of the pool (participants 1, 2, ...) at once, and returns when every call has returned.
// Helpers join while the caller works, so that a pool busy with another caller's work
// never holds a Run up: the caller alone does all of it then. The work shares its items out
// itself (an atomic counter of blocks, say).
#ifndef VARNEL_MATH_THREAD_POOL_H
#define VARNEL_MATH_THREAD_POOL_H

#include <cstddef>
#include <functional>

namespace Varnel {
namespace Math {
namespace detail {

class ThreadPool {
public:
    // The process's pool, started here at the first call.
    static ThreadPool& Shared();

    // The processors the process may run on (its affinity mask), at least 1: the pool's
    // threads and the calling thread.
    static std::size_t Processors();

    // The pool's threads, not counting the caller's.
    std::size_t Helpers() const noexcept { return helpers_; }

    // Calls work(participant) on the calling thread and on up to `helpers` of the pool's
    // threads; returns once all have returned. An exception thrown by the work on a helper
    // is thrown here, after the others have returned (the first one, where several throw).
    void Run(std::size_t helpers, const std::function<void(std::size_t)>& work);

    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

private:
    explicit ThreadPool(std::size_t helpers);
    ~ThreadPool() = default; // never called: the pool's threads wait on it to the end
    void Serve();

    struct Job;
    struct State;
    State* state_;
    std::size_t helpers_;
};

} // namespace detail
} // namespace Math
} // namespace Varnel

#endif

// SPDX-License-Identifier: MIT
// The library's thread pool (ThreadPool.h): a queue of jobs under one mutex, threads that
// wait for a job with room for another helper, and a caller that works on its own job and
// takes it off the queue before it waits for the helpers that joined.
#include "ThreadPool.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace Varnel {
namespace Math {
namespace detail {

struct ThreadPool::Job {
    Job(const std::function<void(std::size_t)>* w, std::size_t helpers) : work(w), room(helpers) {}

    const std::function<void(std::size_t)>* work;
    std::size_t room;        // helpers that may still join
    std::size_t joined = 0;  // helpers that joined, numbered 1, 2, ... as they do
    std::size_t running = 0; // helpers that joined and have not yet returned
    std::exception_ptr failure;
};

struct ThreadPool::State {
    std::mutex mutex;
    std::condition_variable jobs;     // a job was queued
    std::condition_variable returned; // a helper returned from a job
    std::deque<Job*> queue;           // jobs with room for another helper
};

namespace {

std::atomic<ThreadPool*> shared{nullptr};
std::mutex starting;

// In a child of fork() only the forking thread runs: the parent's pool is left as it is
// (its mutex may be held by a thread that is not there) and a new one starts at first use.
void ForgetPoolInChild() {
    shared.store(nullptr);
    new (&starting) std::mutex();
}

} // namespace

ThreadPool& ThreadPool::Shared() {
    if (ThreadPool* pool = shared.load(std::memory_order_acquire))
        return *pool;
    std::lock_guard<std::mutex> lock(starting);
    ThreadPool* pool = shared.load(std::memory_order_relaxed);
    if (pool == nullptr) {
        static const bool registered = pthread_atfork(nullptr, nullptr, &ForgetPoolInChild) == 0;
        (void)registered;
        pool = new ThreadPool(Processors() - 1);
        shared.store(pool, std::memory_order_release);
    }
    return *pool;
}

std::size_t ThreadPool::Processors() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0)
            return static_cast<std::size_t>(count);
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

ThreadPool::ThreadPool(std::size_t helpers) : state_(new State), helpers_(0) {
    for (std::size_t i = 0; i < helpers; ++i) {
        try {
            std::thread([this] { Serve(); }).detach();
            ++helpers_;
        } catch (const std::system_error&) {
            break; // fewer threads than processors: the callers do the rest
        }
    }
}

void ThreadPool::Serve() {
    State& s = *state_;
    std::unique_lock<std::mutex> lock(s.mutex);
    for (;;) {
        s.jobs.wait(lock, [&] { return !s.queue.empty(); });
        Job& job = *s.queue.front();
        const std::size_t participant = ++job.joined;
        ++job.running;
        if (--job.room == 0)
            s.queue.pop_front();
        lock.unlock();
        try {
            (*job.work)(participant);
        } catch (...) {
            lock.lock();
            if (!job.failure)
                job.failure = std::current_exception();
            lock.unlock();
        }
        lock.lock();
        if (--job.running == 0)
            s.returned.notify_all();
    }
}

void ThreadPool::Run(std::size_t helpers, const std::function<void(std::size_t)>& work) {
    helpers = std::min(helpers, helpers_);
    if (helpers == 0) {
        work(0);
        return;
    }
    State& s = *state_;
    Job job(&work, helpers);
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.queue.push_back(&job);
    }
    if (helpers == 1)
        s.jobs.notify_one();
    else
        s.jobs.notify_all();
    std::exception_ptr failure;
    try {
        work(0);
    } catch (...) {
        failure = std::current_exception();
    }
    std::unique_lock<std::mutex> lock(s.mutex);
    // No helper joins once the job is off the queue; those that joined are waited for.
    auto queued = std::find(s.queue.begin(), s.queue.end(), &job);
    if (queued != s.queue.end())
        s.queue.erase(queued);
    s.returned.wait(lock, [&] { return job.running == 0; });
    if (!failure)
        failure = job.failure;
    lock.unlock();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace detail
} // namespace Math
} // namespace Varnel

// SPDX-License-Identifier: MIT
// BlockRelease (BlockRelease.h): the queue of large blocks, the helper thread that frees
// them, and what a fork does to both.
#include "BlockRelease.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <pthread.h>

namespace Varnel {
namespace Math {
namespace detail {

namespace {

struct Block {
    void* block;
    std::size_t bytes;
    void (*free)(void*);
};

// Never destroyed: the helper may still be freeing while the process exits.
struct Shared {
    std::mutex mutex;
    std::condition_variable queued;
    std::condition_variable freed;
    std::deque<Block> queue;
    std::size_t pending = 0; // bytes queued or being freed
    std::size_t taken = 0;   // blocks ever queued
    bool running = false;    // the helper thread exists
    std::size_t busy = 0;    // bytes of the block the helper has taken off the queue
};

Shared& TheShared() {
    static Shared* const shared = new Shared;
    return *shared;
}

void Helper() {
    Shared& shared = TheShared();
    std::unique_lock<std::mutex> lock(shared.mutex);
    for (;;) {
        shared.queued.wait(lock, [&] { return !shared.queue.empty(); });
        const Block next = shared.queue.front();
        shared.queue.pop_front();
        shared.busy = next.bytes;
        lock.unlock();
        next.free(next.block);
        lock.lock();
        shared.busy = 0;
        shared.pending -= next.bytes;
        shared.freed.notify_all();
    }
}

// A child of fork has no helper: the block its parent's helper was freeing stays with the
// parent's copy of memory, and the queue is freed by the child's first Take or Reclaim.
// The mutex is held across the fork so that the child never inherits it locked.
void BeforeFork() {
    TheShared().mutex.lock();
}
void AfterForkInParent() {
    TheShared().mutex.unlock();
}
void AfterForkInChild() {
    Shared& shared = TheShared();
    shared.running = false;
    shared.pending -= shared.busy;
    shared.busy = 0;
    shared.mutex.unlock();
}

void RegisterFork() {
    static const int registered = pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild);
    static_cast<void>(registered);
}

} // namespace

bool BlockRelease::Take(void* block, std::size_t bytes, void (*free)(void*)) noexcept {
    if (bytes < kLargeBlock || block == nullptr)
        return false;
    try {
        RegisterFork();
        Shared& shared = TheShared();
        std::lock_guard<std::mutex> lock(shared.mutex);
        if (!shared.running) {
            std::thread(Helper).detach();
            shared.running = true;
        }
        shared.queue.push_back(Block{block, bytes, free});
        shared.pending += bytes;
        ++shared.taken;
        shared.queued.notify_one();
        return true;
    } catch (...) {
        return false;
    }
}

bool BlockRelease::Reclaim() noexcept {
    Shared& shared = TheShared();
    std::unique_lock<std::mutex> lock(shared.mutex);
    const bool any = shared.pending != 0;
    while (!shared.queue.empty()) {
        const Block next = shared.queue.front();
        shared.queue.pop_front();
        lock.unlock();
        next.free(next.block);
        lock.lock();
        shared.pending -= next.bytes;
    }
    shared.freed.wait(lock, [&] { return shared.busy == 0; });
    return any;
}

std::size_t BlockRelease::Pending() noexcept {
    Shared& shared = TheShared();
    std::lock_guard<std::mutex> lock(shared.mutex);
    return shared.pending;
}

std::size_t BlockRelease::Taken() noexcept {
    Shared& shared = TheShared();
    std::lock_guard<std::mutex> lock(shared.mutex);
    return shared.taken;
}

} // namespace detail
} // namespace Math
} // namespace Varnel

// SPDX-License-Identifier: MIT
// Large blocks of memory given back on a thread of their own. Giving back a block costs
// the system time in proportion to the pages it touched (about 0.1 s for the 1.6 GB of a
// vector of 2e8 numbers), and a call that ends at its time limit gives back what it
// allocated as it ends. The engine hands the storage of its vectors here (LimitChecks.h
// sets the hook): a large block is queued and freed by a helper thread, started at the
// first one and waiting, at no cost, while the queue is empty; a small one is freed by
// the caller as before.
//
// Memory that waits in the queue is never short for an allocation: when the engine cannot
// allocate a vector it calls Reclaim, which frees every queued block before the
// allocation is tried again. A child of fork frees what its parent had queued at its
// first Take or Reclaim.
#ifndef VARNEL_MATH_BLOCK_RELEASE_H
#define VARNEL_MATH_BLOCK_RELEASE_H

#include <cstddef>

namespace Varnel {
namespace Math {
namespace detail {

class BlockRelease {
public:
    // Blocks of at least this many bytes go to the helper thread: freeing one of them costs
    // a quarter of a millisecond or more, queueing it about a microsecond.
    static constexpr std::size_t kLargeBlock = std::size_t(1) << 20;

    // Takes a block of `bytes` bytes that free(block) gives back, and returns true; returns
    // false, leaving the block to the caller, for a small block or where the helper
    // cannot be started or the queue cannot grow.
    static bool Take(void* block, std::size_t bytes, void (*free)(void*)) noexcept;

    // Frees every queued block, and waits for the one the helper is freeing; returns
    // whether there was any.
    static bool Reclaim() noexcept;

    // Bytes taken and not yet given back.
    static std::size_t Pending() noexcept;

    // Blocks taken since the process started.
    static std::size_t Taken() noexcept;
};

} // namespace detail
} // namespace Math
} // namespace Varnel

#endif

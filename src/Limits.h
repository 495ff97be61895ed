// SPDX-License-Identifier: MIT
// Varnel::Math::Limits: what one evaluation of an untrusted text may take. The defaults
// limit nothing, so that every operation behaves as it does without limits.
//
//   Varnel::Math::Expression e;
//   e.SetLimits({0.5, 10000, 100000});   // 0.5 s a call, texts up to 10,000 bytes,
//                                        // vectors up to 100,000 elements
//   e.Execute("var i; while (i < 1) {}"); // NaN after about 0.5 s
//
// A call that exceeds a limit gives the operation's failure value (a quiet NaN, or false
// from Compute), and Diagnose names the limit. A Cancellation stops running calls from
// another thread or a signal handler the same way:
//
//   Varnel::Math::Cancellation stop;
//   Varnel::Math::Limits limits;
//   limits.cancellation = &stop;          // calls under these limits watch stop
//   ...                                   // elsewhere: stop.Cancel();
#ifndef VARNEL_MATH_LIMITS_H
#define VARNEL_MATH_LIMITS_H

#include <atomic>
#include <cstddef>

namespace Varnel {
namespace Math {

// A flag that calls given it through Limits::cancellation watch as they watch the time
// limit: once Cancel() has been called, every such call that is running or starts ends
// with its failure value and the reason "evaluation cancelled", until Reset(). Cancel()
// and Reset() may be called from any thread and from a signal handler.
class Cancellation {
public:
    void Cancel() noexcept { cancelled_.store(true, std::memory_order_relaxed); }
    void Reset() noexcept { cancelled_.store(false, std::memory_order_relaxed); }
    bool Cancelled() const noexcept { return cancelled_.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> cancelled_{false};
};

struct Limits {
    // Wall-clock time of one call, compiling and evaluating together, in seconds; 0 (or
    // any value that is not above 0) sets none. The time is checked while the text
    // compiles, at every loop iteration, every few thousand elements or characters of
    // vector and string work (whole-vector operations, vector declarations, string
    // concatenation, comparison, ranges, like, ilike and in), and at every evaluation of
    // a calculus operation, so that a call ends within some tens of milliseconds of its
    // limit (bench/limits_table measures how far past it each kind of text ends).
    // The engine's first reading of a text (its lexer) is not interrupted: maxTextLength
    // bounds it.
    double seconds = 0;
    // Bytes of expression text; 0 sets none.
    std::size_t maxTextLength = 0;
    // Elements of any vector the text declares or an operation makes; 0 keeps the
    // engine's 2,000,000,000 for declared vectors and sets none otherwise.
    std::size_t maxVectorSize = 0;
    // Bytes of any string a concatenation or += makes; 0 sets none.
    std::size_t maxStringLength = 0;
    // A flag that ends the call when set (see Cancellation); null for none. It must
    // outlive every call made under these limits.
    const Cancellation* cancellation = nullptr;
};

} // namespace Math
} // namespace Varnel

#endif

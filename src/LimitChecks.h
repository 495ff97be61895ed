// SPDX-License-Identifier: MIT
// The engine's side of Limits: a call's deadline and cancellation, the loop check the
// engine consults at every loop iteration, the work check it reports vector and string
// work to, and the compilation check it consults while parsing. Compiled only where the
// engine is; CompiledText.h includes it.
//
// Where time is checked: at every iteration of every loop, every 4,096 elements or
// characters of vector and string work (the engine's work check, added by the patch
// series), before every expression the parser reads, and at every sample of a calculus
// procedure. A check loads the coarse clock (CoarseClock.h), touching it so that its
// helper never stays parked while a call checks its deadline, and, every 256th time, reads
// the steady clock itself.
//
// The storage of the engine's vectors is allocated and given back through BlockRelease
// (BlockRelease.h), so that a call that ends at its limit does not spend the time of
// giving back a large vector after it.
#ifndef VARNEL_MATH_LIMIT_CHECKS_H
#define VARNEL_MATH_LIMIT_CHECKS_H

#include "BlockRelease.h"
#include "CoarseClock.h"
#include "Engine.h"
#include "Limits.h"
#include "VectorAccessCheck.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>

namespace Varnel {
namespace Math {
namespace detail {

// Thrown where a call goes over one of its limits or is cancelled; what() names the
// limit. It is not a fault of the text: Diagnose reports it as it stands.
class LimitExceeded : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline std::string CancelledMessage() {
    return "evaluation cancelled";
}

// The end of a call's time, fixed when the call starts (and again at every Restart), and
// the cancellation the call watches. A limit that is not above 0 (or is NaN) sets no
// deadline.
class Deadline {
public:
    Deadline(double seconds, const Cancellation* cancellation)
        : seconds_(seconds), set_(seconds > 0), cancellation_(cancellation) {
        if (set_) {
            // Beyond about 30 years a limit is none in practice; the clock's range stays.
            nanoseconds_ = static_cast<std::int64_t>(std::min(seconds, 1e9) * 1e9);
            Restart();
        }
    }

    // A time limit is set.
    bool Set() const { return set_; }
    // Something can end the call: a time limit or a cancellation.
    bool Watched() const { return set_ || cancellation_ != nullptr; }

    void Restart() {
        if (set_) {
            end_ = CoarseClock::Touch() + nanoseconds_;
            passed_ = false;
        }
    }

    // Once true, true until the next Restart: the coarse clock may still read a little
    // before the end when the steady clock has said it is past.
    bool Expired() const {
        if (cancellation_ != nullptr && cancellation_->Cancelled())
            return true;
        if (!set_)
            return false;
        if (passed_)
            return true;
        // Touch wakes the clock's helper where it has parked, which it does after a few
        // seconds without a timed call or a check, and stores the time anew: checks seconds
        // apart (a loop around a slow user function) never read a stopped clock.
        if (CoarseClock::Touch() >= end_)
            return passed_ = true;
        if ((++checks_ & 255u) != 0)
            return false;
        // The coarse clock lags when its helper is not scheduled in time.
        return passed_ = CoarseClock::Precise() >= end_;
    }

    // Seconds before the end, 0 once past; the limit itself where none is set.
    double SecondsLeft() const {
        if (!set_)
            return seconds_;
        const std::int64_t left = end_ - CoarseClock::Precise();
        return left > 0 ? static_cast<double>(left) * 1e-9 : 0.0;
    }

    // The cancellation has been set: cheaper than Expired() where no time is watched.
    bool Cancelled() const { return cancellation_ != nullptr && cancellation_->Cancelled(); }

    // Why the call ended, once Expired() has said so.
    std::string Message() const {
        if (cancellation_ != nullptr && cancellation_->Cancelled())
            return CancelledMessage();
        char text[64];
        std::snprintf(text, sizeof text, "time limit of %g s exceeded", seconds_);
        return text;
    }

    void ThrowIfExpired() const {
        if (Expired())
            throw LimitExceeded(Message());
    }

private:
    double seconds_;
    bool set_;
    const Cancellation* cancellation_;
    std::int64_t nanoseconds_ = 0;
    std::int64_t end_ = 0;
    mutable std::uint32_t checks_ = 0;
    mutable bool passed_ = false;
};

// The engine calls check() at every iteration of every loop.
class LoopTimeCheck final : public exprtk::loop_runtime_check {
public:
    explicit LoopTimeCheck(const Deadline& deadline) : deadline_(deadline) {
        loop_set = e_all_loops;
        max_loop_iterations = std::numeric_limits<exprtk::details::_uint64_t>::max();
    }

    bool check() override { return !deadline_.Expired(); }

    void handle_runtime_violation(const violation_context&) override {
        throw LimitExceeded(deadline_.Message());
    }

private:
    const Deadline& deadline_;
};

// The engine reports vector and string work here, and the sizes of the vectors and
// strings it is about to make. While the text compiles nothing may be thrown through the
// parser: a limit exceeded then is noted, the zeroing of a new vector stops, and the
// compilation check ends the compile. Once armed for evaluation, a limit exceeded throws.
class WorkCheck final : public exprtk::details::work_check {
public:
    static constexpr std::size_t kChunk = 4096;

    WorkCheck(const Deadline& deadline, const Limits& limits)
        : deadline_(deadline), limits_(limits) {
        budget = kChunk;
    }

    bool budget_spent() override {
        budget = kChunk;
        if (!deadline_.Expired())
            return true;
        Exceeded(deadline_.Message());
        return false;
    }

    void vector_built(const std::size_t size) override {
        if (limits_.maxVectorSize != 0 && size > limits_.maxVectorSize)
            Exceeded("vector of " + std::to_string(size) + " elements exceeds the limit of " +
                     std::to_string(limits_.maxVectorSize) + " elements");
    }

    void string_built(const std::size_t length) override {
        if (limits_.maxStringLength != 0 && length > limits_.maxStringLength)
            Exceeded("string of " + std::to_string(length) + " bytes exceeds the limit of " +
                     std::to_string(limits_.maxStringLength) + " bytes");
    }

    void Arm() { armed_ = true; }

    // The first limit exceeded while compiling; empty when none was.
    const std::string& Exceeded() const { return exceeded_; }

private:
    void Exceeded(std::string message) {
        if (armed_)
            throw LimitExceeded(message);
        if (exceeded_.empty())
            exceeded_ = std::move(message);
    }

    const Deadline& deadline_;
    const Limits& limits_;
    bool armed_ = false;
    std::string exceeded_;
};

// The engine asks at the start of a compile and before every expression it parses.
class CompileTimeCheck final : public exprtk::compilation_check {
public:
    CompileTimeCheck(const Deadline& deadline, const WorkCheck& work)
        : deadline_(deadline), work_(work) {}

    bool continue_compilation(compilation_context& context) override {
        context.error_message = StopReason();
        return context.error_message.empty();
    }

    // Why the compile must stop: a limit exceeded, or nothing (empty).
    std::string StopReason() const {
        if (!work_.Exceeded().empty())
            return work_.Exceeded();
        return deadline_.Expired() ? deadline_.Message() : std::string();
    }

private:
    const Deadline& deadline_;
    const WorkCheck& work_;
};

// The engine's hook for the storage of its vectors: a large block is given back on
// BlockRelease's thread.
class StorageRelease final : public exprtk::details::storage_release {
public:
    bool release(void* block, const std::size_t bytes, void (*free_block)(void*)) override {
        return BlockRelease::Take(block, bytes, free_block);
    }
    bool reclaim() override { return BlockRelease::Reclaim(); }

    // Sets the hook, once, before the first compile; never destroyed, since expressions
    // may be destroyed as the process exits.
    static void Install() {
        static const bool installed = [] {
            exprtk::details::vector_storage_release() = new StorageRelease;
            return true;
        }();
        static_cast<void>(installed);
    }
};

// Every check a compiled expression carries: the vector access check, and, where the
// limits ask for them, the loop, work and compilation checks on the call's deadline. The
// engine keeps pointers to them, so they live at least as long as the compiled
// expression and never move.
class Checks {
public:
    explicit Checks(const Limits& limits = Limits())
        : limits_(limits), deadline_(limits.seconds, limits.cancellation), loops_(deadline_),
          work_(deadline_, limits_), compiling_(deadline_, work_),
          reportsWork_(deadline_.Watched() || limits.maxStringLength != 0 ||
                       limits.maxVectorSize != 0) {
        StorageRelease::Install();
    }
    // Checks on a deadline already running (a copy: the same end, cancellation and
    // wording), for work nested in a call that has one, such as a calculus text inside a
    // line of the calculator.
    Checks(const Limits& limits, const Deadline& deadline)
        : limits_(limits), deadline_(deadline), loops_(deadline_), work_(deadline_, limits_),
          compiling_(deadline_, work_),
          reportsWork_(deadline_.Watched() || limits.maxStringLength != 0 ||
                       limits.maxVectorSize != 0) {
        StorageRelease::Install();
    }
    Checks(const Checks&) = delete;
    Checks& operator=(const Checks&) = delete;

    // Hands the checks to a parser before it compiles. Without limits no loop check is
    // registered, so that loops compile to the engine's plain nodes and cost nothing.
    template <typename T> void Register(exprtk::parser<T>& parser) {
        parser.register_vector_access_runtime_check(vectors_);
        if (deadline_.Watched())
            parser.register_loop_runtime_check(loops_);
        if (reportsWork_)
            parser.register_compilation_timeout_check(compiling_);
    }

    // Once the text has compiled, an index out of range throws, and so does a limit.
    void Arm() {
        vectors_.Arm();
        work_.Arm();
    }

    // A kept compiled expression starts every call with a new deadline.
    void Restart() { deadline_.Restart(); }

    // Why the compile must stop or must fail: a limit exceeded, or nothing (empty).
    std::string CompileStopReason() const { return compiling_.StopReason(); }

    // The work check for the thread while it compiles or evaluates, or null where the
    // limits need none.
    exprtk::details::work_check* Work() { return reportsWork_ ? &work_ : nullptr; }

    const Limits& limits() const { return limits_; }
    const Deadline& deadline() const { return deadline_; }

private:
    const Limits limits_;
    Deadline deadline_;
    VectorAccessCheck vectors_;
    LoopTimeCheck loops_;
    WorkCheck work_;
    CompileTimeCheck compiling_;
    const bool reportsWork_;
};

// Sets a compiled expression's work check for the thread while it compiles or evaluates,
// and puts back the one before (an evaluation inside another's, through a function the
// text calls, has its own).
//
// Without limits nothing is set: work inside such an evaluation that runs within a
// limited one counts toward the outer one's limits.
class WorkScope {
public:
    explicit WorkScope(Checks& checks)
        : work_(checks.Work()), previous_(work_ ? exprtk::details::thread_work_check() : nullptr) {
        if (work_ != nullptr)
            exprtk::details::thread_work_check() = work_;
    }
    ~WorkScope() {
        if (work_ != nullptr)
            exprtk::details::thread_work_check() = previous_;
    }
    WorkScope(const WorkScope&) = delete;
    WorkScope& operator=(const WorkScope&) = delete;

private:
    exprtk::details::work_check* const work_;
    exprtk::details::work_check* const previous_;
};

} // namespace detail
} // namespace Math
} // namespace Varnel

#endif

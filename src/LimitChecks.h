// SPDX-License-Identifier: MIT
// The engine's side of Limits: a deadline on the steady clock, the loop check that the
// engine calls at every loop iteration, and the compilation check it calls while parsing.
// Included by ExpressionTemplates.h after the engine.
#ifndef VARNEL_MATH_LIMIT_CHECKS_H
#define VARNEL_MATH_LIMIT_CHECKS_H

#include "Limits.h"
#include "VectorAccessCheck.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>

namespace Varnel {
namespace Math {
namespace detail {

// Thrown where a call goes over one of its limits; what() names the limit. It is not a
// fault of the text: Diagnose reports it as it stands.
class LimitExceeded : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The end of a call's time, fixed when the call starts. A limit that is not above 0 (or is
// NaN) sets no deadline.
class Deadline {
public:
    using Clock = std::chrono::steady_clock;

    explicit Deadline(double seconds) : seconds_(seconds), set_(seconds > 0) {
        if (set_) {
            // Beyond about 290 years the clock's range ends: such a limit is none.
            const double limit = std::min(seconds, 9e9);
            end_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(limit));
        }
    }

    bool Set() const { return set_; }
    bool Expired() const { return set_ && Clock::now() >= end_; }

    std::string Message() const {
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
    Clock::time_point end_{};
};

// The engine calls check() at every iteration of every loop; the clock is read every
// 1,024th call, so that a loop pays a counter and a branch per iteration.
class LoopTimeCheck final : public exprtk::loop_runtime_check {
public:
    explicit LoopTimeCheck(const Deadline& deadline) : deadline_(deadline) {
        loop_set = e_all_loops;
        max_loop_iterations = std::numeric_limits<exprtk::details::_uint64_t>::max();
    }

    bool check() override { return (++iterations_ & 1023u) != 0 || !deadline_.Expired(); }

    void handle_runtime_violation(const violation_context&) override {
        throw LimitExceeded(deadline_.Message());
    }

private:
    const Deadline& deadline_;
    std::uint64_t iterations_ = 0;
};

// The engine asks at the start of a compile and before every expression it parses.
class CompileTimeCheck final : public exprtk::compilation_check {
public:
    explicit CompileTimeCheck(const Deadline& deadline) : deadline_(deadline) {}

    bool continue_compilation(compilation_context& context) override {
        if (!deadline_.Expired())
            return true;
        context.error_message = deadline_.Message();
        return false;
    }

private:
    const Deadline& deadline_;
};

// Every check a compiled expression carries: the vector access check, and, under a time
// limit, the loop and compilation checks on the call's deadline. The engine keeps pointers
// to them, so they live at least as long as the compiled expression and never move.
class Checks {
public:
    explicit Checks(const Limits& limits = Limits())
        : limits_(limits), deadline_(limits.seconds), loops_(deadline_), compiling_(deadline_) {}
    Checks(const Checks&) = delete;
    Checks& operator=(const Checks&) = delete;

    // Hands the checks to a parser before it compiles. Without a time limit no loop check
    // is registered, so that loops compile to the engine's plain nodes and cost nothing.
    template <typename T> void Register(exprtk::parser<T>& parser) {
        parser.register_vector_access_runtime_check(vectors_);
        if (deadline_.Set()) {
            parser.register_loop_runtime_check(loops_);
            parser.register_compilation_timeout_check(compiling_);
        }
    }

    // Once the text has compiled, an index out of range throws.
    void Arm() { vectors_.Arm(); }

    // A kept compiled expression starts every call with a new deadline.
    void Restart() {
        if (deadline_.Set())
            deadline_ = Deadline(limits_.seconds);
    }

    const Limits& limits() const { return limits_; }
    const Deadline& deadline() const { return deadline_; }

private:
    const Limits limits_;
    Deadline deadline_;
    VectorAccessCheck vectors_;
    LoopTimeCheck loops_;
    CompileTimeCheck compiling_;
};

} // namespace detail
} // namespace Math
} // namespace Varnel

#endif

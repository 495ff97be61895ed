// SPDX-License-Identifier: MIT
// Function's fast path: a compiled text as a flat register program that runs over blocks
// of points, and Function's evaluations and Simpson's rule on it. The program is the
// engine's compiled tree, after its optimiser has run, translated instruction by
// instruction (FastPathTranslator-inl.h), each one a kernel that gives the engine's bits
// (FastPathKernels-inl.h); a tree the translator does not take, or any tree while the
// engine is forced (EngineOnly.h), gets no program and runs on the engine. Only the engine
// unit (Expression.cpp) compiles this file.
#ifndef VARNEL_MATH_FAST_PATH_INL_H
#define VARNEL_MATH_FAST_PATH_INL_H

#include "Engine.h"
#include "EngineOnly.h"
#include "FastPathKernels-inl.h"
#include "FastPathTranslator-inl.h"
#include "LimitChecks.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace Varnel {
namespace Math {
namespace detail {

// A compiled text as a register program. Built from the compiled expression, reading the
// variables where the engine reads them; `first` is the first variable's storage, which
// the block evaluations set point by point.
class FastProgram {
public:
    static constexpr std::size_t kBlock = fast::kBlock;

    // The program of the compiled expression, or null when some node is not translated,
    // when the engine is forced, or when the text is a bare variable or constant.
    static std::unique_ptr<FastProgram> Build(const exprtk::expression<double>& expression,
                                              const double* first) {
        if (EngineOnly())
            return nullptr;
        std::unique_ptr<FastProgram> program(new FastProgram(first));
        fast::Translator translator(program->code_, program->loads_);
        const std::size_t result = translator.Emit(expression.root());
        if (result == fast::Translator::kNone || program->code_.empty())
            return nullptr;
        program->result_ = result;
        // The registers in one allocation, each constant's filled with it.
        program->registers_.resize(translator.registers() * kBlock);
        for (const auto& constant : translator.constants())
            std::fill_n(program->registers_.begin() +
                            static_cast<std::ptrdiff_t>(constant.first * kBlock),
                        kBlock, constant.second);
        for (std::size_t r = 0; r < translator.registers(); ++r)
            program->bases_.push_back(program->registers_.data() + r * kBlock);
        return program;
    }

    // results[i] = the value with the first variable at arguments[i], for count up to
    // kBlock points; the first variable itself is left alone. The first variable's
    // register is the arguments themselves, and the result's the results unless the two
    // arrays overlap.
    void Block(const double* arguments, double* results, std::size_t count) {
        double* r = registers_.data();
        for (const auto& load : loads_) {
            if (load.second == first_) {
                // Read only: a load's register is never written.
                bases_[load.first] = const_cast<double*>(arguments);
            } else {
                double* out = r + load.first * kBlock;
                std::fill(out, out + count, *load.second);
            }
        }
        const bool direct = results + count <= arguments || arguments + count <= results;
        bases_[result_] = direct ? results : r + result_ * kBlock;
        for (const fast::Instruction& in : code_)
            in.run(in, bases_.data(), count);
        if (!direct)
            std::copy(bases_[result_], bases_[result_] + count, results);
    }

    std::size_t Instructions() const { return code_.size(); }

private:
    explicit FastProgram(const double* first) : first_(first) {}

    const double* first_;
    std::vector<fast::Instruction> code_;
    // The registers, kBlock doubles each; a constant's register holds it from the start.
    std::vector<double> registers_;
    // Where each register's kBlock values are: in registers_, or in the caller's arrays
    // during a Block.
    std::vector<double*> bases_;
    std::vector<std::pair<std::size_t, const double*>> loads_;
    std::size_t result_ = 0;
};

// Function::Evaluate on the program: blocks of points, the deadline checked before each
// block. Returns how many points were evaluated; `first` holds the last of them.
//
// The engine reads each argument just before it writes that point's result, so where the
// results begin k points after the arguments (and the arrays overlap), the argument of
// point k + i is the result of point i. Blocks of at most k points read only arguments
// that earlier blocks have written, or that no block writes, and so give the engine's
// values. Results at or before the arguments never overwrite an argument not yet read.
inline std::size_t EvaluateBlocks(FastProgram& program, double& first, const double* arguments,
                                  double* results, std::size_t count, const Deadline& deadline) {
    std::size_t most = FastProgram::kBlock;
    const std::uintptr_t in = reinterpret_cast<std::uintptr_t>(arguments);
    const std::uintptr_t out = reinterpret_cast<std::uintptr_t>(results);
    if (out > in && out < in + count * sizeof(double))
        most = std::max<std::size_t>(1, std::min(most, (out - in) / sizeof(double)));
    std::size_t i = 0;
    while (i < count) {
        if (deadline.Watched() && deadline.Expired())
            break;
        const std::size_t n = std::min(most, count - i);
        // Read before the block runs: with results over the arguments, the block writes
        // its last argument's place.
        first = arguments[i + n - 1];
        program.Block(arguments + i, results + i, n);
        i += n;
    }
    return i;
}

// Simpson's rule of ExpressionTemplates.h (the engine's integrate) on the program: the
// same points, computed with the same operations in the same order, and the same sum in
// the same order; the deadline is checked before each block of intervals. A block holds
// its m intervals' first points, then their middle points, then their last points, so
// that every loop runs over consecutive values; the next block's points are computed in
// the loop that sums this block's terms, where they fill the wait for each addition.
inline double SimpsonBlocks(FastProgram& program, double r0, double r1, const Deadline& deadline) {
    if (r0 > r1)
        return 0.0;
    const std::size_t intervals = 1000000;
    const double h = (r1 - r0) / (2.0 * intervals);
    constexpr std::size_t perBlock = FastProgram::kBlock / 3;
    // The three points of interval `first + k`, in a block of m intervals.
    auto points = [r0, h](std::size_t first, std::size_t k, std::size_t m, double* x) {
        double at = r0 + 2.0 * (first + k) * h;
        x[k] = at;
        at += h;
        x[m + k] = at;
        at += h;
        x[2 * m + k] = at;
    };
    double x[2][FastProgram::kBlock];
    double y[FastProgram::kBlock];
    double total = 0.0;
    std::size_t m = std::min(perBlock, intervals);
    for (std::size_t k = 0; k < m; ++k)
        points(0, k, m, x[0]);
    for (std::size_t i = 0, b = 0; i < intervals; i += perBlock, b ^= 1) {
        if (deadline.Watched())
            deadline.ThrowIfExpired();
        program.Block(x[b], y, 3 * m);
        // Every block but the last holds perBlock intervals, so the next one is no longer.
        const std::size_t next = i + perBlock;
        const std::size_t n = next < intervals ? std::min(perBlock, intervals - next) : 0;
        for (std::size_t k = 0; k < m; ++k) {
            total += h * (y[k] + 4.0 * y[m + k] + y[2 * m + k]) / 3.0;
            if (k < n)
                points(next, k, n, x[b ^ 1]);
        }
        m = n;
    }
    return total;
}

// IntegrateBetween on the program: reversed bounds integrate the other way and negate.
inline double IntegrateBlocks(FastProgram& program, double lowerBound, double upperBound,
                              const Deadline& deadline) {
    if (!(lowerBound > upperBound))
        return SimpsonBlocks(program, lowerBound, upperBound, deadline);
    const double swapped = SimpsonBlocks(program, upperBound, lowerBound, deadline);
    return std::isnan(swapped) ? swapped : -swapped;
}

} // namespace detail
} // namespace Math
} // namespace Varnel

#endif

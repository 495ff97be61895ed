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
#include "ThreadPool.h"

#include <algorithm>
#include <atomic>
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
// variables where the engine reads them: `variables` is the storage of the first
// `variableCount` variables, which block evaluations may take from columns instead.
class FastProgram {
public:
    static constexpr std::size_t kBlock = fast::kBlock;

    // One thread's registers, kBlock doubles each (a constant's holds it from the start),
    // and where each register's values are during a block: in the registers, or in the
    // caller's arrays. The program's own is used by Block without one; a thread that runs
    // the program beside others takes its own from NewWorkspace.
    class Workspace {
    public:
        Workspace() = default;

    private:
        friend class FastProgram;
        std::vector<double> registers_;
        std::vector<double*> bases_;
    };

    // The program of the compiled expression, or null when some node is not translated,
    // when the engine is forced, or when the text is a bare variable or constant.
    static std::unique_ptr<FastProgram> Build(const exprtk::expression<double>& expression,
                                              const double* variables, std::size_t variableCount) {
        if (EngineOnly())
            return nullptr;
        std::unique_ptr<FastProgram> program(new FastProgram);
        fast::Translator translator(program->code_, program->loads_);
        const std::size_t result = translator.Emit(expression.root());
        if (result == fast::Translator::kNone || program->code_.empty())
            return nullptr;
        program->result_ = result;
        program->registerCount_ = translator.registers();
        program->constants_ = translator.constants();
        for (const auto& load : program->loads_) {
            const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(load.second);
            const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(variables);
            std::size_t variable = kStored;
            if (variables != nullptr && at >= begin && at < begin + variableCount * sizeof(double))
                variable = (at - begin) / sizeof(double);
            program->variables_.push_back(variable);
        }
        program->own_ = program->NewWorkspace();
        return program;
    }

    // Registers for one more thread.
    Workspace NewWorkspace() const {
        Workspace w;
        w.registers_.resize(registerCount_ * kBlock);
        for (const auto& constant : constants_)
            std::fill_n(w.registers_.begin() + static_cast<std::ptrdiff_t>(constant.first * kBlock),
                        kBlock, constant.second);
        for (std::size_t r = 0; r < registerCount_; ++r)
            w.bases_.push_back(w.registers_.data() + r * kBlock);
        return w;
    }

    // results[i] = the value with variable k at columns[k][i] for every k below
    // columnCount, the other variables at their stored values, for count up to kBlock
    // points; the variables themselves are left alone. A column is its variable's
    // register, and the results the result's, unless they overlap a column. Several
    // threads may run one program at once, each on its own workspace, while nothing
    // writes the variables.
    void Block(Workspace& w, const double* const* columns, std::size_t columnCount, double* results,
               std::size_t count) const {
        double* r = w.registers_.data();
        bool direct = true;
        for (std::size_t k = 0; k < columnCount; ++k)
            direct = direct && (results + count <= columns[k] || columns[k] + count <= results);
        for (std::size_t i = 0; i < loads_.size(); ++i) {
            const std::size_t reg = loads_[i].first;
            const std::size_t variable = variables_[i];
            if (variable < columnCount) {
                // Read only: a load's register is never written.
                w.bases_[reg] = const_cast<double*>(columns[variable]);
            } else {
                // The register's own storage again where an earlier call gave it a column.
                double* out = w.bases_[reg] = r + reg * kBlock;
                std::fill(out, out + count, *loads_[i].second);
            }
        }
        w.bases_[result_] = direct ? results : r + result_ * kBlock;
        for (const fast::Instruction& in : code_)
            in.run(in, w.bases_.data(), count);
        if (!direct)
            std::copy(w.bases_[result_], w.bases_[result_] + count, results);
    }

    // The first variable over arguments, on the program's own workspace.
    void Block(const double* arguments, double* results, std::size_t count) {
        Block(own_, &arguments, 1, results, count);
    }

    Workspace& Own() { return own_; }
    std::size_t Instructions() const { return code_.size(); }

private:
    static constexpr std::size_t kStored = static_cast<std::size_t>(-1);

    FastProgram() = default;

    std::vector<fast::Instruction> code_;
    std::size_t registerCount_ = 0;
    std::vector<std::pair<std::size_t, double>> constants_;
    // Each load's register and address, and the variable it reads (kStored for a
    // constant of the table, or a variable beyond those Build was given).
    std::vector<std::pair<std::size_t, const double*>> loads_;
    std::vector<std::size_t> variables_;
    std::size_t result_ = 0;
    Workspace own_;
};

// Function::Evaluate on the program, on the calling thread: blocks of points, the
// deadline checked before each block. Returns how many points were evaluated; the first
// columnCount variables hold the last of them.
//
// The engine reads each point's arguments just before it writes that point's result, so
// where the results begin k points after a column (and the arrays overlap), that column's
// argument of point k + i is the result of point i. Blocks of at most k points read only
// arguments that earlier blocks have written, or that no block writes, and so give the
// engine's values. Results at or before a column never overwrite an argument not yet
// read.
inline std::size_t EvaluateBlocks(FastProgram& program, double* variables,
                                  const double* const* columns, std::size_t columnCount,
                                  double* results, std::size_t count, const Deadline& deadline) {
    std::size_t most = FastProgram::kBlock;
    const std::uintptr_t out = reinterpret_cast<std::uintptr_t>(results);
    for (std::size_t k = 0; k < columnCount; ++k) {
        const std::uintptr_t in = reinterpret_cast<std::uintptr_t>(columns[k]);
        if (out > in && out < in + count * sizeof(double))
            most = std::max<std::size_t>(1, std::min(most, (out - in) / sizeof(double)));
    }
    std::vector<const double*> at(columns, columns + columnCount);
    std::size_t i = 0;
    while (i < count) {
        if (deadline.Watched() && deadline.Expired())
            break;
        const std::size_t n = std::min(most, count - i);
        // Read before the block runs: with results over a column, the block writes its
        // last argument's place.
        for (std::size_t k = 0; k < columnCount; ++k)
            variables[k] = columns[k][i + n - 1];
        program.Block(program.Own(), at.data(), columnCount, results + i, n);
        for (std::size_t k = 0; k < columnCount; ++k)
            at[k] += n;
        i += n;
    }
    return i;
}

// EvaluateBlocks over the calling thread and participants - 1 of the pool's threads, for
// arrays where no column overlaps the results unless it is the results themselves. The
// points go in chunks of whole blocks; each participant takes the next chunk while the
// deadline has not passed and finishes every chunk it takes, so that the chunks evaluated
// are the first ones, and each point's value is the one thread's (a program's point
// depends on that point's arguments alone). Returns how many points were evaluated; the
// first columnCount variables hold the last of them, as after EvaluateBlocks.
inline std::size_t EvaluateOnThreads(FastProgram& program, double* variables,
                                     const double* const* columns, std::size_t columnCount,
                                     double* results, std::size_t count, const Deadline& deadline,
                                     std::size_t participants) {
    constexpr std::size_t kBlock = FastProgram::kBlock;
    const std::size_t blocks = (count + kBlock - 1) / kBlock;
    const std::size_t chunk = std::max<std::size_t>(4, blocks / (participants * 8)) * kBlock;
    const std::size_t chunks = (count + chunk - 1) / chunk;
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    // What each participant took last: the chunk, and its last point's arguments, read
    // before the chunk runs (the results may be a column).
    struct Last {
        std::size_t chunk = kNone;
        std::vector<double> arguments;
    };
    std::vector<Last> last(participants);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stopped{false};
    ThreadPool::Shared().Run(participants - 1, [&](std::size_t participant) {
        FastProgram::Workspace own;
        FastProgram::Workspace& workspace =
            participant == 0 ? program.Own() : (own = program.NewWorkspace());
        Deadline watch = deadline;
        Last& mine = last[participant];
        mine.arguments.resize(columnCount);
        std::vector<const double*> at(columnCount);
        for (;;) {
            if (watch.Watched() && (stopped.load(std::memory_order_relaxed) || watch.Expired())) {
                stopped.store(true, std::memory_order_relaxed);
                return;
            }
            const std::size_t c = next.fetch_add(1, std::memory_order_relaxed);
            if (c >= chunks)
                return;
            const std::size_t begin = c * chunk;
            const std::size_t end = std::min(count, begin + chunk);
            for (std::size_t k = 0; k < columnCount; ++k) {
                mine.arguments[k] = columns[k][end - 1];
                at[k] = columns[k] + begin;
            }
            mine.chunk = c;
            for (std::size_t i = begin; i < end; i += kBlock) {
                const std::size_t n = std::min(kBlock, end - i);
                program.Block(workspace, at.data(), columnCount, results + i, n);
                for (std::size_t k = 0; k < columnCount; ++k)
                    at[k] += n;
            }
        }
    });
    const Last* latest = nullptr;
    for (const Last& l : last)
        if (l.chunk != kNone && (latest == nullptr || l.chunk > latest->chunk))
            latest = &l;
    if (latest == nullptr)
        return 0;
    std::copy(latest->arguments.begin(), latest->arguments.end(), variables);
    return std::min(count, (latest->chunk + 1) * chunk);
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

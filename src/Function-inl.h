// SPDX-License-Identifier: MIT
// Every definition of Function.h: CompileError, UserFunctions, Function::Engine (the text
// compiled once, with its table, its variables' storage and its checks, kept between
// calls), all of Function's members and NamesIn. Only Expression.cpp includes this file, so
// that what the library does with the engine on doubles is compiled in one unit (the
// engine's classes are ExpressionEngine.cpp's); the exact derivatives evaluate on the
// engine on Jets, through ExactDerivatives.h.
//
// The compile is CompiledText's, on the parser the thread keeps; the evaluation, the
// calculus procedures and the fault handling are the templates' of ExpressionTemplates.h,
// repeated on the kept compile instead of a fresh one.
#ifndef VARNEL_MATH_FUNCTION_INL_H
#define VARNEL_MATH_FUNCTION_INL_H

#include "Adaptive.h"
#include "CompiledText.h"
#include "ExactDerivatives.h"
#include "ExpressionTemplates.h"
#include "FastPath-inl.h"
#include "Function.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace Varnel {
namespace Math {

CompileError::CompileError(const std::string& reason, std::size_t position)
    : std::invalid_argument(reason), position_(position) {}

std::size_t CompileError::Position() const noexcept {
    return position_;
}

UserFunctions& UserFunctions::Add(const std::string& name, One callable) {
    entries_.push_back({name, std::move(callable)});
    return *this;
}

UserFunctions& UserFunctions::Add(const std::string& name, Two callable) {
    entries_.push_back({name, std::move(callable)});
    return *this;
}

UserFunctions& UserFunctions::Add(const std::string& name, Three callable) {
    entries_.push_back({name, std::move(callable)});
    return *this;
}

UserFunctions& UserFunctions::Add(const std::string& name, Four callable) {
    entries_.push_back({name, std::move(callable)});
    return *this;
}

const std::vector<UserFunctions::Entry>& UserFunctions::Entries() const noexcept {
    return entries_;
}

namespace detail {

// Compiles the text, and throws CompileError, in Diagnose's wording, when a name was
// refused, the text does not compile or the engine throws while compiling; running out of
// memory passes through.
inline void CompileOrThrow(CompiledText<double>& compiled, const std::string& expressionText) {
    CompileFailure failure;
    bool done = false;
    try {
        done = compiled.Compile();
        if (!done)
            failure = compiled.Failure();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        failure = DescribeCompileFailure(expressionText, std::string("compile fault: ") + e.what(),
                                         std::string::npos);
    }
    if (!done)
        throw CompileError(failure.line, failure.position);
}

// What an adaptive operation gives when it cannot run: no variable, or a moved-from
// Function.
inline Estimate FailedEstimate() {
    return Estimate{Failure<double>(), std::numeric_limits<double>::infinity(), 0, false};
}

// Names are ASCII letters, digits, '_' and '.', so this is the engine's case folding.
inline std::string Lower(std::string name) {
    for (char& c : name)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return name;
}

} // namespace detail

class Function::Engine {
public:
    Engine(const std::string& expressionText, const std::vector<std::string>& variableNames,
           const std::map<std::string, double>& constants,
           std::shared_ptr<const UserFunctions> functions, const Limits& limits)
        : text_(expressionText), names_(variableNames), constants_(constants),
          functions_(std::move(functions)), compiled_(Recipe(limits)) {
        // The variables (each from 0), the constants in the map's order, pi, epsilon and
        // inf, the user functions; then the compile, whose checks are armed once it has
        // succeeded.
        detail::CompileOrThrow(compiled_, text_);
        // The fast path, where every node of the compiled text has a translation.
        std::vector<double>& values = Values();
        fast_ = detail::FastProgram::Build(compiled_.expression(),
                                           values.empty() ? nullptr : values.data(), values.size());
    }

    // A new compile of the same text, names, constants and (shared) user functions, with
    // the variables' current values.
    std::unique_ptr<Engine> Copy() const {
        auto copy = std::make_unique<Engine>(text_, names_, constants_, functions_,
                                             compiled_.checks().limits());
        std::copy(Values().begin(), Values().end(), copy->Values().begin());
        return copy;
    }

    // The variables' storage, bound to the table; never resized.
    std::vector<double>& Values() { return compiled_.Values(); }
    const std::vector<double>& Values() const { return compiled_.Values(); }
    detail::Checks& checks() { return compiled_.checks(); }

    // One point runs on the engine's tree, which is faster than the program run for one
    // point; blocks of points (Evaluate, Integrate) run the program where the
    // text has one. A fault or a limit gives the failure value, and is noted.
    double Value() {
        try {
            return detail::ValueOf(compiled_.expression());
        } catch (...) {
            NoteCurrent();
            return detail::Failure<double>();
        }
    }

    // One call of the Function: under its limits, from a new deadline; after a
    // cancellation, the failure value at once.
    double Call() {
        failure_ = Failure::None;
        detail::Checks& checks = compiled_.checks();
        checks.Restart();
        if (checks.deadline().Cancelled()) {
            NoteStop(checks.deadline());
            return detail::Failure<double>();
        }
        detail::WorkScope scope(checks);
        return Value();
    }

    // Why the last call failed (Function::LastFailure), and in words.
    Failure failure_ = Failure::None;
    std::string reason_;

    void Note(Failure failure, std::string reason) {
        failure_ = failure;
        reason_ = std::move(reason);
    }

    // A call that the deadline or the cancellation ended.
    void NoteStop(const detail::Deadline& deadline) {
        Note(deadline.Cancelled() ? Failure::Cancelled : Failure::TimeLimit, deadline.Message());
    }

    // In a handler: the exception being handled, noted as the call's failure; running out
    // of memory is thrown on.
    void NoteCurrent() {
        try {
            throw;
        } catch (const detail::LimitExceeded& e) {
            const detail::Deadline& deadline = compiled_.checks().deadline();
            if (deadline.Watched() && deadline.Expired())
                NoteStop(deadline);
            else
                Note(Failure::Limit, e.what());
        } catch (...) {
            std::string reason = detail::CurrentReason();
            Note(Failure::Fault, std::move(reason));
        }
    }

    // An exact derivative that its deadline or cancellation ended.
    void NoteExactStop(const detail::ExactText& exact) {
        std::string reason = exact.StopReason();
        if (!reason.empty())
            Note(compiled_.checks().limits().cancellation != nullptr &&
                         compiled_.checks().limits().cancellation->Cancelled()
                     ? Failure::Cancelled
                     : Failure::TimeLimit,
                 std::move(reason));
    }

    // Whether the last evaluation was ended by the deadline or the cancellation.
    bool Stopped() const {
        return failure_ == Failure::TimeLimit || failure_ == Failure::Cancelled;
    }

    // Index of the variable called name (letter case ignored), or names_.size().
    std::size_t Find(const std::string& name) const {
        std::size_t i = 0;
        while (i < names_.size() && !exprtk::details::imatch(name, names_[i]))
            ++i;
        return i;
    }

    // Runs a calculus procedure on the first variable, starting from `at` where given, and
    // puts back its earlier value afterwards, also when a fault cuts the procedure short.
    template <typename Procedure> double Calculus(const double* at, Procedure procedure) {
        failure_ = Failure::None;
        std::vector<double>& values = Values();
        if (values.empty())
            return detail::Failure<double>();
        detail::RestoreOnExit<double> restore(values[0]);
        if (at != nullptr)
            values[0] = *at;
        detail::Checks& checks = compiled_.checks();
        checks.Restart();
        detail::WorkScope scope(checks);
        try {
            return procedure(compiled_.expression(), names_[0]);
        } catch (...) {
            NoteCurrent();
            return detail::Failure<double>();
        }
    }

    // Runs an adaptive operation on the first variable: the operation samples the text
    // through Sample, and the variable's earlier value is put back afterwards, also when
    // running out of memory cuts the operation short.
    template <typename Operation> Estimate Adaptive(Operation operation) {
        failure_ = Failure::None;
        std::vector<double>& values = Values();
        if (values.empty())
            return detail::FailedEstimate();
        detail::RestoreOnExit<double> restore(values[0]);
        detail::Checks& checks = compiled_.checks();
        checks.Restart();
        detail::WorkScope scope(checks);
        const Estimate estimate = operation(&Engine::Sample, this);
        if (!estimate.converged && checks.deadline().Watched() && checks.deadline().Expired())
            NoteStop(checks.deadline());
        return estimate;
    }

    // The text at x in the first variable; a fault gives NaN, which ends the operation, and
    // so does a limit, checked at every sample.
    static double Sample(void* engine, double x) {
        Engine& self = *static_cast<Engine*>(engine);
        self.compiled_.checks().deadline().ThrowIfExpired();
        self.Values()[0] = x;
        return self.Value();
    }

    // The text compiled on Jets for the exact derivatives, made at their first call with
    // that call's deadline started, or kept from an earlier one and given a new deadline;
    // null when it does not compile on Jets (a limit exceeded while compiling), which is
    // tried again next time.
    detail::ExactText* Exact() {
        if (exact_) {
            exact_->Restart();
            return exact_.get();
        }
        exact_ = detail::ExactText::Compile(text_, names_, constants_, functions_.get(),
                                            compiled_.checks().limits(),
                                            detail::ExactText::Parser::Fresh);
        return exact_.get();
    }

    const std::string text_;
    const std::vector<std::string> names_;
    const std::map<std::string, double> constants_;
    const std::shared_ptr<const UserFunctions> functions_;
    // The text compiled on doubles: its variables' storage, the user functions' adaptors,
    // the checks, the table and the expression, which refer to the members above.
    detail::CompiledText<double> compiled_;
    // The exact derivatives' compile on Jets, made at their first call.
    std::unique_ptr<detail::ExactText> exact_;
    // The compiled text as a register program (FastPath-inl.h), or null where the engine
    // evaluates it; it reads the variables' storage and the table's constants.
    std::unique_ptr<detail::FastProgram> fast_;

private:
    // What Function compiles (FunctionRecipe), on the parser the thread keeps.
    detail::TextRecipe<double> Recipe(const Limits& limits) const {
        return detail::FunctionRecipe<double>(text_, names_, constants_, functions_.get(), limits,
                                              detail::ParserSource::Kept);
    }
};

Function::Function(const std::string& expressionText, const std::vector<std::string>& variableNames,
                   const std::map<std::string, double>& constants, const UserFunctions& functions,
                   const Limits& limits)
    : engine_(std::make_unique<Engine>(expressionText, variableNames, constants,
                                       std::make_shared<const UserFunctions>(functions), limits)) {}

Function::Function(const Function& other)
    : engine_(other.engine_ ? other.engine_->Copy() : nullptr) {}

Function& Function::operator=(const Function& other) {
    if (this != &other)
        engine_ = other.engine_ ? other.engine_->Copy() : nullptr;
    return *this;
}

Function::Function(Function&& other) noexcept = default;
Function& Function::operator=(Function&& other) noexcept = default;
Function::~Function() = default;

// The one path of every operator(): sets the first count variables, then evaluates. The
// values are copied one by one: a library copy costs more than the evaluation of a short
// text.
inline double Function::Invoke(const double* arguments, std::size_t count) {
    if (!engine_ || engine_->Values().size() < count)
        return detail::Failure<double>();
    double* values = engine_->Values().data();
    for (std::size_t i = 0; i < count; ++i)
        values[i] = arguments[i];
    return engine_->Call();
}

double Function::operator()() {
    return Invoke(nullptr, 0);
}

double Function::operator()(double first) {
    return Invoke(&first, 1);
}

double Function::operator()(double first, double second) {
    const double arguments[] = {first, second};
    return Invoke(arguments, 2);
}

double Function::operator()(double first, double second, double third) {
    const double arguments[] = {first, second, third};
    return Invoke(arguments, 3);
}

double Function::operator()(const std::vector<double>& values) {
    return Invoke(values.data(), values.size());
}

std::size_t Function::Evaluate(const double* arguments, double* results, std::size_t count,
                               std::size_t threads) {
    return Evaluate(&arguments, 1, results, count, threads);
}

namespace detail {

// Points that make a thread worth waking: a thread of the pool costs some microseconds to
// start on a call, and the shortest texts evaluate a point in about a nanosecond.
constexpr std::size_t kPointsPerThread = std::size_t(1) << 15;

// The threads an Evaluate of count points runs on, the calling one included.
inline std::size_t Participants(std::size_t threads, std::size_t count,
                                const double* const* columns, std::size_t columnCount,
                                const double* results) {
    if (threads == 1 || count < 2 * kPointsPerThread)
        return 1;
    // A column that overlaps the results without being them is read in order.
    for (std::size_t k = 0; k < columnCount; ++k)
        if (columns[k] != results && results < columns[k] + count && columns[k] < results + count)
            return 1;
    const std::size_t pool = ThreadPool::Shared().Helpers() + 1;
    return std::min({count / kPointsPerThread, pool, threads == 0 ? pool : threads});
}

// A thread of the pool is worth waking for this much work: about what it costs to wake
// one and hand it its share.
constexpr double kSecondsPerThread = 100e-6;

// Evaluate on the program over up to `participants` threads: a first stretch on the
// calling thread measures what a point costs, and the rest is shared out over as many
// threads as it keeps busy for kSecondsPerThread each.
inline std::size_t EvaluateShared(FastProgram& program, double* variables,
                                  const double* const* columns, std::size_t columnCount,
                                  double* results, std::size_t count, const Deadline& deadline,
                                  std::size_t participants) {
    const std::size_t probe = 8 * FastProgram::kBlock;
    const auto start = std::chrono::steady_clock::now();
    const std::size_t first =
        EvaluateBlocks(program, variables, columns, columnCount, results, probe, deadline);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (first < probe)
        return first;
    const std::size_t rest = count - probe;
    const double worth =
        seconds / static_cast<double>(probe) * static_cast<double>(rest) / kSecondsPerThread;
    participants = std::min(participants, static_cast<std::size_t>(std::max(1.0, worth)));
    std::vector<const double*> after(columns, columns + columnCount);
    for (const double*& column : after)
        column += probe;
    return probe + (participants > 1
                        ? EvaluateOnThreads(program, variables, after.data(), columnCount,
                                            results + probe, rest, deadline, participants)
                        : EvaluateBlocks(program, variables, after.data(), columnCount,
                                         results + probe, rest, deadline));
}

} // namespace detail

std::size_t Function::Evaluate(const double* const* columns, std::size_t columnCount,
                               double* results, std::size_t count, std::size_t threads) {
    if ((columns == nullptr && columnCount != 0) || results == nullptr)
        return 0;
    for (std::size_t k = 0; k < columnCount; ++k)
        if (columns[k] == nullptr)
            return 0;
    if (!engine_ || engine_->Values().size() < std::max<std::size_t>(columnCount, 1)) {
        if (engine_)
            engine_->failure_ = Failure::None;
        std::fill(results, results + count, detail::Failure<double>());
        return 0;
    }
    // One call under one deadline: once it has passed, the points left get the failure
    // value without being evaluated.
    Engine& engine = *engine_;
    engine.failure_ = Failure::None;
    double* values = engine.Values().data();
    engine.checks().Restart();
    detail::WorkScope scope(engine.checks());
    const detail::Deadline& deadline = engine.checks().deadline();
    std::size_t done = 0;
    if (engine.fast_) {
        const std::size_t participants =
            detail::Participants(threads, count, columns, columnCount, results);
        done = participants > 1
                   ? detail::EvaluateShared(*engine.fast_, values, columns, columnCount, results,
                                            count, deadline, participants)
                   : detail::EvaluateBlocks(*engine.fast_, values, columns, columnCount, results,
                                            count, deadline);
    } else {
        for (; done < count; ++done) {
            if (deadline.Watched() && deadline.Expired())
                break;
            for (std::size_t k = 0; k < columnCount; ++k)
                values[k] = columns[k][done];
            const double value = engine.Value();
            if (engine.Stopped())
                break;
            results[done] = value;
        }
    }
    if (done < count && !engine.Stopped())
        engine.NoteStop(deadline);
    std::fill(results + done, results + count, detail::Failure<double>());
    return done;
}

Function::Failure Function::LastFailure() const noexcept {
    return engine_ ? engine_->failure_ : Failure::None;
}

const std::string& Function::LastFailureReason() const noexcept {
    static const std::string none;
    return engine_ && engine_->failure_ != Failure::None ? engine_->reason_ : none;
}

bool Function::Set(const std::string& variableName, double value) {
    if (!engine_)
        return false;
    const std::size_t i = engine_->Find(variableName);
    if (i == engine_->Values().size())
        return false;
    engine_->Values()[i] = value;
    return true;
}

double Function::Get(const std::string& variableName) const {
    if (!engine_)
        return detail::Failure<double>();
    const std::size_t i = engine_->Find(variableName);
    return i == engine_->Values().size() ? detail::Failure<double>() : engine_->Values()[i];
}

double Function::Derivative(double at) {
    if (!engine_)
        return detail::Failure<double>();
    return engine_->Calculus(&at, [](auto& e, const std::string& name) {
        return detail::Differentiate(e, name, detail::Order::First);
    });
}

double Function::DerivativeSecond(double at) {
    if (!engine_)
        return detail::Failure<double>();
    return engine_->Calculus(&at, [](auto& e, const std::string& name) {
        return detail::Differentiate(e, name, detail::Order::Second);
    });
}

double Function::DerivativeThird(double at) {
    if (!engine_)
        return detail::Failure<double>();
    return engine_->Calculus(&at, [](auto& e, const std::string& name) {
        return detail::Differentiate(e, name, detail::Order::Third);
    });
}

double Function::Integrate(double lowerBound, double upperBound) {
    if (!engine_)
        return detail::Failure<double>();
    return engine_->Calculus(nullptr, [&](auto& e, const std::string& name) {
        if (engine_->fast_)
            return detail::IntegrateBlocks(*engine_->fast_, lowerBound, upperBound,
                                           engine_->checks().deadline());
        return detail::IntegrateBetween(e, name, lowerBound, upperBound,
                                        engine_->checks().deadline());
    });
}

Estimate Function::IntegrateAdaptive(double lowerBound, double upperBound,
                                     double relativeTolerance) {
    if (!engine_)
        return detail::FailedEstimate();
    return engine_->Adaptive([&](detail::RealFunction f, void* context) {
        return detail::IntegrateAdaptive(f, context, lowerBound, upperBound, relativeTolerance);
    });
}

Estimate Function::DerivativeAdaptive(double at, int order) {
    if (!engine_)
        return detail::FailedEstimate();
    return engine_->Adaptive([&](detail::RealFunction f, void* context) {
        return detail::DerivativeAdaptive(f, context, at, order);
    });
}

Estimate Function::Root(double lowerBound, double upperBound, double relativeTolerance) const {
    if (!engine_)
        return detail::FailedEstimate();
    return engine_->Adaptive([&](detail::RealFunction f, void* context) {
        return detail::RootAdaptive(f, context, lowerBound, upperBound, relativeTolerance);
    });
}

Estimate Function::Minimum(double lowerBound, double upperBound, double relativeTolerance) const {
    if (!engine_)
        return detail::FailedEstimate();
    return engine_->Adaptive([&](detail::RealFunction f, void* context) {
        return detail::MinimumAdaptive(f, context, lowerBound, upperBound, relativeTolerance);
    });
}

Estimate Function::DerivativeExact(double at, int order) const {
    if (!engine_ || order < 1 || order > detail::ExactText::kMaxOrder || engine_->names_.empty())
        return detail::FailedEstimate();
    engine_->failure_ = Failure::None;
    detail::ExactText* exact = engine_->Exact();
    if (exact == nullptr)
        return detail::FailedEstimate();
    std::vector<double> values = engine_->Values();
    values[0] = at;
    const Estimate estimate = exact->Derivative(values.data(), order);
    if (!estimate.converged)
        engine_->NoteExactStop(*exact);
    return estimate;
}

double Function::Gradient(const double* at, double* gradient) const {
    if (!engine_ || at == nullptr || gradient == nullptr)
        return detail::Failure<double>();
    engine_->failure_ = Failure::None;
    detail::ExactText* exact = engine_->Exact();
    if (exact == nullptr)
        return detail::Failure<double>();
    const double value = exact->Gradient(at, gradient);
    if (std::isnan(value))
        engine_->NoteExactStop(*exact);
    return value;
}

double Function::Callback(double argument, void* function) {
    if (function == nullptr)
        return std::numeric_limits<double>::quiet_NaN();
    return (*static_cast<Function*>(function))(argument);
}

bool Function::FastPath() const noexcept {
    return engine_ && engine_->fast_;
}

void Function::ForceEngine(bool engineOnly) {
    detail::EngineOnlyFlag().store(engineOnly);
}

const std::string& Function::Text() const noexcept {
    static const std::string none;
    return engine_ ? engine_->text_ : none;
}

const std::vector<std::string>& Function::VariableNames() const noexcept {
    static const std::vector<std::string> none;
    return engine_ ? engine_->names_ : none;
}

const std::map<std::string, double>& Function::Constants() const noexcept {
    static const std::map<std::string, double> none;
    return engine_ ? engine_->constants_ : none;
}

const UserFunctions& Function::Functions() const noexcept {
    static const UserFunctions none;
    return engine_ ? *engine_->functions_ : none;
}

const Limits& Function::CallLimits() const noexcept {
    static const Limits none;
    return engine_ ? engine_->compiled_.checks().limits() : none;
}

std::vector<std::string> NamesIn(const std::string& expressionText, const Limits& limits) {
    // Every name the parser cannot find is noted and made a variable, so that the compile
    // goes on; what still fails to compile fails for another reason.
    class Collector final : public exprtk::parser<double>::unknown_symbol_resolver {
    public:
        using unknown_symbol_resolver::process;

        bool process(const std::string& name, usr_symbol_type& type, double& value,
                     std::string& message) override {
            names.insert(detail::Lower(name));
            type = e_usr_variable_type;
            value = 0;
            message.clear();
            return true;
        }

        std::set<std::string> names;
    };
    Collector collector;
    detail::TextRecipe<double> recipe(expressionText, limits);
    recipe.builtInConstants = true;
    recipe.parser = detail::ParserSource::Kept;
    recipe.resolver = &collector;
    detail::CompiledText<double> compiled(recipe);
    detail::CompileOrThrow(compiled, expressionText);
    return std::vector<std::string>(collector.names.begin(), collector.names.end());
}

} // namespace Math
} // namespace Varnel

#endif

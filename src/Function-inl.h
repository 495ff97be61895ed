// SPDX-License-Identifier: MIT
// Every definition of Function.h: CompileError, UserFunctions, Function::Engine (the
// symbol table, the variables' storage and the compiled expression kept between calls),
// Function's members and NamesIn. Only Expression.cpp includes this file, so that the
// engine is compiled in one unit.
//
// The construction follows the recipe of ExpressionTemplates.h with its helpers; the
// differences are that the compile runs on the parser the thread keeps, that the table,
// the check and the compiled expression live as long as the Function, and that the
// evaluation, the calculus procedures and the fault handling are repeated on them instead
// of on a fresh compile.
#ifndef VARNEL_MATH_FUNCTION_INL_H
#define VARNEL_MATH_FUNCTION_INL_H

#include "Adaptive.h"
#include "ExpressionTemplates.h"
#include "FastPath-inl.h"
#include "Function.h"

#include <algorithm>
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

// A user function as the engine calls it. The engine checks the number of arguments when
// compiling, so only the overload of the entry's arity is ever called.
class UserFunctionAdaptor final : public exprtk::ifunction<double> {
public:
    explicit UserFunctionAdaptor(const UserFunctions::Entry& entry)
        : exprtk::ifunction<double>(entry.callable.index() + 1), entry_(entry) {}

    using exprtk::ifunction<double>::operator();

    double operator()(const double& a) override {
        return std::get<UserFunctions::One>(entry_.callable)(a);
    }
    double operator()(const double& a, const double& b) override {
        return std::get<UserFunctions::Two>(entry_.callable)(a, b);
    }
    double operator()(const double& a, const double& b, const double& c) override {
        return std::get<UserFunctions::Three>(entry_.callable)(a, b, c);
    }
    double operator()(const double& a, const double& b, const double& c, const double& d) override {
        return std::get<UserFunctions::Four>(entry_.callable)(a, b, c, d);
    }

private:
    const UserFunctions::Entry& entry_;
};

// Compiles as the recipe does, on the thread's kept parser, and throws CompileError, in
// Diagnose's wording, when the text does not compile or the engine throws while
// compiling; running out of memory passes through.
inline void CompileOrThrow(const std::string& expressionText, exprtk::symbol_table<double>& table,
                           exprtk::expression<double>& expression, Checks& checks,
                           exprtk::parser<double>::unknown_symbol_resolver* resolver = nullptr) {
    CompileFailure failure;
    bool compiled = false;
    try {
        compiled = Compile(expressionText, table, expression, checks, &failure, resolver,
                           ParserSource::Kept);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        failure = DescribeCompileFailure(expressionText, std::string("compile fault: ") + e.what(),
                                         std::string::npos);
    }
    if (!compiled)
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
          functions_(std::move(functions)), values_(variableNames.size(), 0.0), checks_(limits) {
        // Step 1: the variables, bound to values_, which is never resized.
        for (std::size_t i = 0; i < names_.size(); ++i)
            if (!table_.add_variable(names_[i], values_[i]))
                Refuse("variable", names_[i]);
        // Step 2: the constants, in the map's order.
        if (const std::string* refused = detail::AddConstants(table_, constants_))
            Refuse("constant", *refused);
        // Step 3: pi, epsilon and inf.
        detail::AddBuiltInConstants(table_);
        // Step 4: the user functions.
        adaptors_.reserve(functions_->Entries().size());
        for (const UserFunctions::Entry& entry : functions_->Entries()) {
            adaptors_.push_back(std::make_unique<detail::UserFunctionAdaptor>(entry));
            if (!table_.add_function(entry.name, *adaptors_.back()))
                Refuse("function", entry.name);
        }
        // Step 5: compile; the check is armed only once that has succeeded.
        detail::CompileOrThrow(text_, table_, expression_, checks_);
        checks_.Arm();
        // Step 6: the fast path, where every node of the compiled text has a translation.
        fast_ = detail::FastProgram::Build(expression_, values_.empty() ? nullptr : values_.data());
    }

    // A new compile of the same text, names, constants and (shared) user functions, with
    // the variables' current values.
    std::unique_ptr<Engine> Copy() const {
        auto copy =
            std::make_unique<Engine>(text_, names_, constants_, functions_, checks_.limits());
        std::copy(values_.begin(), values_.end(), copy->values_.begin());
        return copy;
    }

    // One point runs on the engine's tree, which is faster than the program run for one
    // point; blocks of points (Evaluate, Integrate) run the program where the
    // text has one.
    double Value() {
        return detail::Guarded<double>([this] { return detail::ValueOf(expression_); });
    }

    // One call of the Function: under its limits, from a new deadline; after a
    // cancellation, the failure value at once.
    double Call() {
        checks_.Restart();
        if (checks_.deadline().Cancelled())
            return detail::Failure<double>();
        detail::WorkScope scope(checks_);
        return Value();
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
        if (values_.empty())
            return detail::Failure<double>();
        detail::RestoreOnExit<double> restore(values_[0]);
        if (at != nullptr)
            values_[0] = *at;
        checks_.Restart();
        detail::WorkScope scope(checks_);
        return detail::Guarded<double>([&] { return procedure(expression_, names_[0]); });
    }

    // Runs an adaptive operation on the first variable: the operation samples the text
    // through Sample, and the variable's earlier value is put back afterwards, also when
    // running out of memory cuts the operation short.
    template <typename Operation> Estimate Adaptive(Operation operation) {
        if (values_.empty())
            return detail::FailedEstimate();
        detail::RestoreOnExit<double> restore(values_[0]);
        checks_.Restart();
        detail::WorkScope scope(checks_);
        return operation(&Engine::Sample, this);
    }

    // The text at x in the first variable; a fault gives NaN, which ends the operation, and
    // so does a limit, checked at every sample.
    static double Sample(void* engine, double x) {
        Engine& self = *static_cast<Engine*>(engine);
        self.checks_.deadline().ThrowIfExpired();
        self.values_[0] = x;
        return self.Value();
    }

    const std::string text_;
    const std::vector<std::string> names_;
    const std::map<std::string, double> constants_;
    const std::shared_ptr<const UserFunctions> functions_;
    // Declared in the order they are needed: the compiled expression refers to every
    // member above it, and is destroyed first.
    std::vector<double> values_;
    std::vector<std::unique_ptr<detail::UserFunctionAdaptor>> adaptors_;
    detail::Checks checks_;
    exprtk::symbol_table<double> table_;
    exprtk::expression<double> expression_;
    // The exact derivatives' compile on Jets (FunctionJet.cpp), made at their first call.
    std::shared_ptr<void> exact_;
    // The compiled text as a register program (FastPath-inl.h), or null where the engine
    // evaluates it; it reads values_ and the table's constants.
    std::unique_ptr<detail::FastProgram> fast_;

private:
    // A refused name says which, and whether the engine refuses it or it is taken by an
    // earlier one (letter case ignored).
    [[noreturn]] void Refuse(const std::string& kind, const std::string& name) const {
        const std::string reason = table_.symbol_exists(name, false)
                                       ? " name already taken: '"
                                       : " name refused by the engine: '";
        std::string what = kind + reason + name + "'";
        what[0] = static_cast<char>(what[0] - 'a' + 'A');
        const detail::CompileFailure failure =
            detail::DescribeCompileFailure(text_, what, std::string::npos);
        throw CompileError(failure.line, failure.position);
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
    if (!engine_ || engine_->values_.size() < count)
        return detail::Failure<double>();
    double* values = engine_->values_.data();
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

void Function::Evaluate(const double* arguments, double* results, std::size_t count) {
    if (arguments == nullptr || results == nullptr)
        return;
    if (!engine_ || engine_->values_.empty()) {
        std::fill(results, results + count, detail::Failure<double>());
        return;
    }
    // One call under one deadline: once it has passed, the points left get the failure
    // value without being evaluated.
    Engine& engine = *engine_;
    double& first = engine.values_[0];
    engine.checks_.Restart();
    detail::WorkScope scope(engine.checks_);
    const detail::Deadline& deadline = engine.checks_.deadline();
    std::size_t i = 0;
    if (engine.fast_) {
        i = detail::EvaluateBlocks(*engine.fast_, first, arguments, results, count, deadline);
    } else {
        for (; i < count; ++i) {
            if (deadline.Watched() && deadline.Expired())
                break;
            first = arguments[i];
            results[i] = engine.Value();
        }
    }
    std::fill(results + i, results + count, detail::Failure<double>());
}

bool Function::Set(const std::string& variableName, double value) {
    if (!engine_)
        return false;
    const std::size_t i = engine_->Find(variableName);
    if (i == engine_->values_.size())
        return false;
    engine_->values_[i] = value;
    return true;
}

double Function::Get(const std::string& variableName) const {
    if (!engine_)
        return detail::Failure<double>();
    const std::size_t i = engine_->Find(variableName);
    return i == engine_->values_.size() ? detail::Failure<double>() : engine_->values_[i];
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
                                           engine_->checks_.deadline());
        return detail::IntegrateBetween(e, name, lowerBound, upperBound,
                                        engine_->checks_.deadline());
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

Function::Parts Function::EngineParts() const {
    Engine& e = *engine_;
    return Parts{e.text_,   e.names_,           e.constants_, e.functions_,
                 e.values_, e.checks_.limits(), e.exact_};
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
    detail::Checks checks(limits);
    exprtk::symbol_table<double> table;
    detail::AddBuiltInConstants(table);
    exprtk::expression<double> expression;
    detail::CompileOrThrow(expressionText, table, expression, checks, &collector);
    return std::vector<std::string>(collector.names.begin(), collector.names.end());
}

} // namespace Math
} // namespace Varnel

#endif

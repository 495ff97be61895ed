// SPDX-License-Identifier: MIT
// TemplateContainer: every evaluation of Expression goes through these templates, which
// reach the engine through Engine.h. Expression.cpp includes this header (directly and
// through Function-inl.h) and instantiates the templates for double.
//
// Each template follows the same recipe on objects local to the call: a symbol table,
// the template's own names, the built-in constants (pi, epsilon, inf), an expression,
// a parser with the checks of the call's limits, one compile (a text that does not compile
// gives the failure value), the evaluation, and destruction in reverse order. Nothing is kept from
// one call to the next. Function follows the same recipe with the same helpers (namespace detail),
// but keeps the table and the compiled expression for many evaluations, and compiles, as
// the calculator does, on the parser its thread keeps (ParserLease).
#ifndef VARNEL_MATH_EXPRESSION_TEMPLATES_H
#define VARNEL_MATH_EXPRESSION_TEMPLATES_H

#include "Engine.h"

#include "Diagnostics.h"
#include "LimitChecks.h"

#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

namespace Varnel {
namespace Math {

namespace detail {

template <typename T> T Failure() {
    return std::numeric_limits<T>::quiet_NaN();
}

// Writes a saved value back into the calculus variable when the call ends, on every path
// (a fault or running out of memory half-way through a procedure included).
template <typename T> class RestoreOnExit {
public:
    explicit RestoreOnExit(T& variable) : variable_(variable), saved_(variable) {}
    ~RestoreOnExit() {
        if (std::memcmp(&variable_, &saved_, sizeof(T)) != 0)
            variable_ = saved_;
    }
    RestoreOnExit(const RestoreOnExit&) = delete;
    RestoreOnExit& operator=(const RestoreOnExit&) = delete;

private:
    T& variable_;
    const T saved_;
};

// Runs an evaluation: a fault of the engine (the vector access check's exception, say)
// becomes the failure value; running out of memory reaches the caller.
template <typename T, typename Produce> T Guarded(Produce produce) {
    try {
        return produce();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        return Failure<T>();
    }
}

// The first returned value of an evaluation that returned, or the failure of one that
// returned nothing, or a string or a vector first, with the reason.
template <typename T> T ReturnedValue(const exprtk::expression<T>& expression) {
    typedef typename exprtk::expression<T>::results_context_t::type_store_t Result;
    const typename exprtk::expression<T>::results_context_t& results = expression.results();
    if (results.count() == 0)
        throw std::runtime_error("return gives no value; return a number, as in return [x]");
    switch (results[0].type) {
    case Result::e_scalar:
        return typename Result::scalar_view(results[0])();
    case Result::e_vector:
        throw std::runtime_error("return gives a vector first; the value of a text is a number");
    case Result::e_string:
        throw std::runtime_error("return gives a string first; the value of a text is a number");
    default:
        break;
    }
    throw std::runtime_error("return gives no number first; the value of a text is a number");
}

// The value of an evaluation: the expression's value, or, when the text returned, its first
// returned value. Kept small, so that it is inlined where a Function evaluates one point.
template <typename T> inline T ValueOf(const exprtk::expression<T>& expression) {
    const T value = expression.value();
    if (!expression.return_invoked())
        return value;
    return ReturnedValue(expression);
}

// Step 3 of the recipe: pi, epsilon and inf, after the caller's names. The engine adds
// them in that order and stops at the first name already taken, so that a caller's pi
// hides epsilon and inf too.
template <typename T> void AddBuiltInConstants(exprtk::symbol_table<T>& table) {
    table.add_constants();
}

// The entries of the map as constants, in the map's order; returns the first key the table
// refuses (a name the engine does not accept, or one already taken), or null.
template <typename T>
const std::string* AddConstants(exprtk::symbol_table<T>& table,
                                const std::map<std::string, T>& constants) {
    const std::string* refused = nullptr;
    for (const auto& entry : constants)
        if (!table.add_constant(entry.first, entry.second) && refused == nullptr)
            refused = &entry.first;
    return refused;
}

// Why a text does not compile, as one line, and the position (from 1) the line names, 0
// where it names none. Diagnose and CompileError both take their wording from here.
struct CompileFailure {
    std::string line;
    std::size_t position = 0;
};

// The one place that words a compile failure: the line is DescribeCompileError's (the
// engine's diagnostic, or the library's own for a refused name, reworded where the
// engine's misleads, with the position); the position, from 1, is the engine's where it
// lies within the text.
inline CompileFailure DescribeCompileFailure(const std::string& expressionText,
                                             const std::string& diagnostic,
                                             std::size_t enginePosition) {
    CompileFailure failure{DescribeCompileError(expressionText, diagnostic, enginePosition), 0};
    if (!expressionText.empty() && enginePosition <= expressionText.size())
        failure.position = enginePosition + 1;
    return failure;
}

template <typename T>
CompileFailure DescribeParserError(const std::string& expressionText, exprtk::parser<T>& parser) {
    const exprtk::parser_error::type error = parser.get_error(0);
    return DescribeCompileFailure(expressionText, error.diagnostic, error.token.position);
}

// Where a compile takes its parser from. Fresh: one built for the compile and destroyed
// with it, as Expression's operations do, which build everything afresh on every call.
// Kept: the one the thread keeps for Function and the calculator, so that a compile does
// not pay for building the parser's tables (most of its cost for a short text).
enum class ParserSource { Fresh, Kept };

// The parser of one compile: the thread's kept parser where asked for and free, or else a
// fresh one. It has the engine's default settings, but for the largest vector a text may
// declare where a limit sets it; the kept one is set so again for every compile.
//
// Nothing of one compile reaches the next: when the lease ends, the checks and the
// resolver are cleared from the parser and it lets go of the compile's tables, local
// symbols and errors (every compile resets its own state as well when it starts). A
// compile that throws leaves the kept parser to be destroyed, and so does a long text
// (whose tokens it would otherwise hold). Each thread has its own kept parser. A compile
// that starts while the thread's kept parser is in use gets a fresh one: no code of the
// caller runs during a compile today (user functions are not called while compiling, and
// the checks and resolvers are the library's), but a compile within a compile must never
// share the parser of the one it runs in.
template <typename T> class ParserLease {
public:
    ParserLease(ParserSource source, const Limits& limits, std::size_t textLength)
        : exceptions_(std::uncaught_exceptions()), longText_(textLength > kLongText) {
        const std::size_t vectorSize =
            limits.maxVectorSize != 0 ? limits.maxVectorSize : DefaultVectorSize();
        if (source == ParserSource::Kept) {
            Slot* slot = ThreadSlot();
            if (slot != nullptr && !slot->busy) {
                if (!slot->parser)
                    slot->parser = std::make_unique<exprtk::parser<T>>();
                slot->parser->settings().set_max_local_vector_size(vectorSize);
                slot->busy = true;
                slot_ = slot;
                parser_ = slot->parser.get();
                return;
            }
        }
        typename exprtk::parser<T>::settings_t settings;
        settings.set_max_local_vector_size(vectorSize);
        fresh_ = std::make_unique<exprtk::parser<T>>(settings);
        parser_ = fresh_.get();
    }

    ~ParserLease() {
        if (slot_ == nullptr)
            return;
        parser_->clear_vector_access_runtime_check();
        parser_->clear_loop_runtime_check();
        parser_->clear_compilation_timeout_check();
        parser_->disable_unknown_symbol_resolver();
        parser_->release_compilation_state();
        if (longText_ || std::uncaught_exceptions() > exceptions_)
            slot_->parser.reset();
        slot_->busy = false;
    }

    ParserLease(const ParserLease&) = delete;
    ParserLease& operator=(const ParserLease&) = delete;

    exprtk::parser<T>& parser() { return *parser_; }

    // Whether this compile uses the thread's kept parser (for the tests).
    bool Kept() const { return slot_ != nullptr; }

private:
    // Texts longer than this do not leave their tokens in the kept parser.
    static constexpr std::size_t kLongText = 1 << 16;

    struct Slot {
        std::unique_ptr<exprtk::parser<T>> parser;
        bool busy = false;
        ~Slot() { Ended() = true; }
    };

    // Set once the thread's slot is destroyed; never destroyed itself.
    static bool& Ended() {
        thread_local bool ended = false;
        return ended;
    }

    // The thread's slot, or null once it is gone (a compile from the destructor of an
    // object that outlives it, at the thread's or the program's end, gets a fresh parser).
    static Slot* ThreadSlot() {
        if (Ended())
            return nullptr;
        thread_local Slot slot;
        return &slot;
    }

    static std::size_t DefaultVectorSize() {
        static const std::size_t size =
            typename exprtk::parser<T>::settings_t().max_local_vector_size();
        return size;
    }

    const int exceptions_;
    const bool longText_;
    Slot* slot_ = nullptr;
    std::unique_ptr<exprtk::parser<T>> fresh_;
    exprtk::parser<T>* parser_ = nullptr;
};

// Steps 4 to 7 of the recipe: an expression on the table, a parser with the checks (and,
// where given, a resolver for unknown names), one compile. Returns whether the text
// compiled; when it did not and failure is not null, says why there. A text longer than
// the limit is not compiled; a compile stopped by the time limit says so. The parser, fresh
// or the thread's kept one (ParserLease), holds nothing of the compile when this returns;
// the checks must outlive the expression, and the vector check is armed only by the
// caller, after a successful compile.
template <typename T>
bool Compile(const std::string& expressionText, exprtk::symbol_table<T>& table,
             exprtk::expression<T>& expression, Checks& checks, CompileFailure* failure,
             typename exprtk::parser<T>::unknown_symbol_resolver* resolver = nullptr,
             ParserSource source = ParserSource::Fresh) {
    expression.register_symbol_table(table);
    const Limits& limits = checks.limits();
    if (limits.maxTextLength != 0 && expressionText.size() > limits.maxTextLength) {
        if (failure != nullptr)
            *failure = {"text of " + std::to_string(expressionText.size()) +
                            " bytes exceeds the limit of " + std::to_string(limits.maxTextLength) +
                            " bytes",
                        0};
        return false;
    }
    ParserLease<T> lease(source, limits, expressionText.size());
    exprtk::parser<T>& parser = lease.parser();
    checks.Register(parser);
    if (resolver != nullptr)
        parser.enable_unknown_symbol_resolver(resolver);
    bool compiled;
    {
        WorkScope scope(checks);
        compiled = parser.compile(expressionText, expression);
    }
    // A limit exceeded while the text compiled fails it, also when the parser went on to
    // the end (the last expression it read went over).
    const std::string stopped = checks.CompileStopReason();
    if (compiled && stopped.empty())
        return true;
    if (compiled)
        expression.release();
    if (failure != nullptr)
        *failure = !stopped.empty() ? CompileFailure{stopped, 0}
                                    : DescribeParserError(expressionText, parser);
    return false;
}

// Steps 4 to 9 of the recipe: compiles the text against the table and returns what
// produce makes of the expression and the call's checks. A fault of the engine while
// compiling or evaluating, or a limit exceeded, becomes the failure value; running out of
// memory reaches the caller.
template <typename T, typename Produce>
T Evaluate(const std::string& expressionText, exprtk::symbol_table<T>& table, const Limits& limits,
           Produce produce) {
    Checks checks(limits);
    exprtk::expression<T> expression;
    return Guarded<T>([&] {
        if (!Compile(expressionText, table, expression, checks, nullptr))
            return Failure<T>();
        checks.Arm();
        WorkScope scope(checks);
        return produce(expression, checks);
    });
}

// The calculus procedures of the engine, with respect to the variable called name: the
// first, second and third derivative at the variable's value by five-point central
// differences, with the engine's steps (1e-8, 1e-5, 1e-4).
enum class Order { First, Second, Third };

template <typename T>
T Differentiate(const exprtk::expression<T>& expression, const std::string& name, Order order) {
    switch (order) {
    case Order::First:
        return exprtk::derivative(expression, name);
    case Order::Second:
        return exprtk::second_derivative(expression, name);
    case Order::Third:
        break;
    }
    return exprtk::third_derivative(expression, name);
}

// The engine's Simpson rule on 1,000,000 intervals, exprtk::integrate's arithmetic step for
// step, checking the deadline at every interval where the call has one.
template <typename T>
T Simpson(const exprtk::expression<T>& expression, const std::string& name, const T& r0,
          const T& r1, const Deadline& deadline) {
    if (!deadline.Watched())
        return exprtk::integrate(expression, name, r0, r1);
    exprtk::details::variable_node<T>* variable = expression.get_symbol_table().get_variable(name);
    if (variable == nullptr)
        return std::numeric_limits<T>::quiet_NaN();
    T& x = variable->ref();
    RestoreOnExit<T> restore(x);
    if (r0 > r1)
        return T(0);
    const std::size_t intervals = 1000000;
    const T h = (r1 - r0) / (T(2) * intervals);
    T total = T(0);
    for (std::size_t i = 0; i < intervals; ++i) {
        deadline.ThrowIfExpired();
        x = r0 + T(2) * i * h;
        const T y0 = expression.value();
        x += h;
        const T y1 = expression.value();
        x += h;
        const T y2 = expression.value();
        total += h * (y0 + T(4) * y1 + y2) / T(3);
    }
    return total;
}

// Reversed bounds integrate the other way round and negate, so that the integral from b to
// a is minus the integral from a to b (the engine alone gives 0).
template <typename T>
T IntegrateBetween(const exprtk::expression<T>& expression, const std::string& name,
                   const T& lowerBound, const T& upperBound, const Deadline& deadline) {
    if (!(lowerBound > upperBound))
        return Simpson(expression, name, lowerBound, upperBound, deadline);
    const T swapped = Simpson(expression, name, upperBound, lowerBound, deadline);
    return std::isnan(swapped) ? swapped : -swapped;
}

// Thrown by a function a text calls (the calculator's, see Calculator-inl.h) when its
// arguments have no answer it can give, such as fact(171); what() is the reason, which
// Compute reports as it stands.
class EvaluationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Steps 4 to 9 of the recipe on a table the caller has filled: compiles and evaluates the
// text once, on a fresh parser unless the caller asks for the kept one. On failure *reason (when
// not null) says why and result is left alone.
template <typename T>
bool ComputeOn(const std::string& expressionText, exprtk::symbol_table<T>& table, T& result,
               std::string* reason, const Limits& limits,
               ParserSource source = ParserSource::Fresh) {
    Checks checks(limits);
    exprtk::expression<T> expression;
    try {
        CompileFailure failure;
        if (!Compile(expressionText, table, expression, checks, reason ? &failure : nullptr,
                     nullptr, source)) {
            if (reason)
                *reason = failure.line;
            return false;
        }
        checks.Arm();
        WorkScope scope(checks);
        const T value = ValueOf(expression);
        result = value;
        return true;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const LimitExceeded& e) {
        if (reason)
            *reason = e.what();
        return false;
    } catch (const EvaluationError& e) {
        if (reason)
            *reason = e.what();
        return false;
    } catch (const std::exception& e) {
        if (reason)
            *reason = std::string("run-time fault: ") + e.what();
        return false;
    } catch (...) {
        if (reason)
            *reason = "run-time fault";
        return false;
    }
}

// The one-shot compute: built-in constants first, then x, y and z as far as given. On
// failure *reason (when not null) says why and result is left alone.
template <typename T>
bool Compute(const std::string& expressionText, const T* const* values, std::size_t count,
             T& result, std::string* reason, const Limits& limits) {
    static const std::string names[] = {"x", "y", "z"};
    exprtk::symbol_table<T> table;
    AddBuiltInConstants(table);
    for (std::size_t i = 0; i < count; ++i)
        table.add_constant(names[i], *values[i]);
    return ComputeOn(expressionText, table, result, reason, limits);
}

} // namespace detail

class TemplateContainer {
public:
    // Every call of the container's templates runs under these limits (none by default).
    explicit TemplateContainer(const Limits& limits = Limits()) : limits_(limits) {}

    template <typename T> T ExecuteOpen(const std::string& expressionText) {
        exprtk::symbol_table<T> table;
        detail::AddBuiltInConstants(table);
        return detail::Evaluate(expressionText, table, limits_,
                                [](auto& e, auto&) { return detail::ValueOf(e); });
    }

    template <typename T>
    T ExecuteExpression(const std::string& expressionText, T& variableValue,
                        const std::string& variableName) {
        exprtk::symbol_table<T> table;
        table.add_constant(variableName, variableValue);
        detail::AddBuiltInConstants(table);
        return detail::Evaluate(expressionText, table, limits_,
                                [](auto& e, auto&) { return detail::ValueOf(e); });
    }

    template <typename T>
    T ExecuteExpressionMulti(const std::string& expressionText,
                             const std::map<std::string, T>& variables) {
        exprtk::symbol_table<T> table;
        detail::AddConstants(table, variables);
        detail::AddBuiltInConstants(table);
        return detail::Evaluate(expressionText, table, limits_,
                                [](auto& e, auto&) { return detail::ValueOf(e); });
    }

    template <typename T>
    T ExecuteExpressionDerivative(const std::string& expressionText, T& variableValue,
                                  const std::string& variableName,
                                  const std::map<std::string, T>& variables) {
        return Calculus(expressionText, variableValue, variableName, variables,
                        [&](auto& e, auto&) {
                            return detail::Differentiate(e, variableName, detail::Order::First);
                        });
    }

    template <typename T>
    T ExecuteExpressionSecondDerivative(const std::string& expressionText, T& variableValue,
                                        const std::string& variableName,
                                        const std::map<std::string, T>& variables) {
        return Calculus(expressionText, variableValue, variableName, variables,
                        [&](auto& e, auto&) {
                            return detail::Differentiate(e, variableName, detail::Order::Second);
                        });
    }

    template <typename T>
    T ExecuteExpressionThirdDerivative(const std::string& expressionText, T& variableValue,
                                       const std::string& variableName,
                                       const std::map<std::string, T>& variables) {
        return Calculus(expressionText, variableValue, variableName, variables,
                        [&](auto& e, auto&) {
                            return detail::Differentiate(e, variableName, detail::Order::Third);
                        });
    }

    template <typename T>
    T ExecuteExpressionIntegrate(const std::string& expressionText, T& variableValue,
                                 const std::string& variableName, const T& lowerBound,
                                 const T& upperBound, const std::map<std::string, T>& variables) {
        return Calculus(expressionText, variableValue, variableName, variables,
                        [&](auto& e, auto& checks) {
                            return detail::IntegrateBetween(e, variableName, lowerBound, upperBound,
                                                            checks.deadline());
                        });
    }

    template <typename T>
    bool ExecuteExpressionCompute(const std::string& expressionText, T& result) {
        return detail::Compute<T>(expressionText, nullptr, 0, result, nullptr, limits_);
    }

    template <typename T>
    bool ExecuteExpressionCompute(const std::string& expressionText, const T& x, T& result) {
        const T* values[] = {&x};
        return detail::Compute<T>(expressionText, values, 1, result, nullptr, limits_);
    }

    template <typename T>
    bool ExecuteExpressionCompute(const std::string& expressionText, const T& x, const T& y,
                                  T& result) {
        const T* values[] = {&x, &y};
        return detail::Compute<T>(expressionText, values, 2, result, nullptr, limits_);
    }

    template <typename T>
    bool ExecuteExpressionCompute(const std::string& expressionText, const T& x, const T& y,
                                  const T& z, T& result) {
        const T* values[] = {&x, &y, &z};
        return detail::Compute<T>(expressionText, values, 3, result, nullptr, limits_);
    }

    // The one-shot compute without values, with why it fails in *reason (not null).
    template <typename T>
    bool ExecuteCompute(const std::string& expressionText, T& result, std::string* reason) {
        reason->clear();
        return detail::Compute<T>(expressionText, nullptr, 0, result, reason, limits_);
    }

    // Why the one-shot compute without values fails on the text; empty when it succeeds.
    template <typename T> std::string ExecuteDiagnose(const std::string& expressionText) {
        T result = T(0);
        std::string reason;
        ExecuteCompute<T>(expressionText, result, &reason);
        return reason;
    }

private:
    // The calculus recipe: the variable bound to the caller's double first, then the map
    // as constants, then the built-in constants. The procedure looks the variable up
    // itself (a refused name gives NaN before anything is evaluated) and puts back its
    // value when done; RestoreOnExit does the same when a fault cuts it short.
    template <typename T, typename Procedure>
    T Calculus(const std::string& expressionText, T& variableValue, const std::string& variableName,
               const std::map<std::string, T>& variables, Procedure procedure) {
        detail::RestoreOnExit<T> restore(variableValue);
        exprtk::symbol_table<T> table;
        table.add_variable(variableName, variableValue);
        detail::AddConstants(table, variables);
        detail::AddBuiltInConstants(table);
        return detail::Evaluate(expressionText, table, limits_, procedure);
    }

    const Limits limits_;
};

} // namespace Math
} // namespace Varnel

#endif

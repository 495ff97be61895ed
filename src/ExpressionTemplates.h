// SPDX-License-Identifier: MIT
// TemplateContainer: every evaluation of the library goes through these templates, and
// this is the only header that includes the exprtk engine. Expression.cpp includes it
// and instantiates the templates for double.
//
// Each template follows the same recipe on objects local to the call: a symbol table,
// the template's own names, the built-in constants (pi, epsilon, inf), an expression,
// a parser with default settings, one compile whose result is not needed (a text that
// does not compile leaves the expression at NaN), the evaluation, and destruction in
// reverse order. Nothing is kept from one call to the next.
#ifndef VARNEL_MATH_EXPRESSION_TEMPLATES_H
#define VARNEL_MATH_EXPRESSION_TEMPLATES_H

// The engine is the build tree's copy of exprtk.hpp with the patch series of
// cmake/exprtk-patches applied: the faults that let a text write outside a vector, free a
// node twice or read a null pointer are mended there, where they are. String ranges with
// a computed start or end are checked when they are evaluated instead of reading or
// writing past the string.
#define exprtk_enable_range_runtime_checks
#include <exprtk.hpp>

#include "Diagnostics.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <new>
#include <stdexcept>
#include <string>

namespace Varnel {
namespace Math {

namespace detail {

// Turns an out-of-range vector index into an exception instead of an access outside the
// vector, while a compiled expression is evaluated. The engine consults it only when the
// index is not a compile-time constant. Compiling evaluates no index; should it ever, the
// check answers "not handled" and the engine falls back to the vector's first element,
// so that compile never throws from here.
class VectorAccessCheck final : public exprtk::vector_access_runtime_check {
public:
    void Arm() { armed_ = true; }

    bool handle_runtime_violation(violation_context&) override {
        if (!armed_)
            return false;
        throw std::out_of_range("vector index out of range");
    }

private:
    bool armed_ = false;
};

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

// Steps 4 to 9 of the recipe: compiles the text against the table and returns what
// produce makes of the expression. A fault of the engine while compiling or evaluating
// becomes the failure value; running out of memory reaches the caller.
template <typename T, typename Produce>
T Evaluate(const std::string& expressionText, exprtk::symbol_table<T>& table, Produce produce) {
    VectorAccessCheck check;
    exprtk::expression<T> expression;
    expression.register_symbol_table(table);
    exprtk::parser<T> parser;
    parser.register_vector_access_runtime_check(check);
    try {
        parser.compile(expressionText, expression);
        check.Arm();
        return produce(expression);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        return Failure<T>();
    }
}

// The one-shot compute: built-in constants first, then x, y and z as far as given. On
// failure *reason (when not null) says why and result is left alone.
template <typename T>
bool Compute(const std::string& expressionText, const T* const* values, std::size_t count,
             T& result, std::string* reason) {
    static const std::string names[] = {"x", "y", "z"};
    VectorAccessCheck check;
    exprtk::symbol_table<T> table;
    table.add_constants();
    for (std::size_t i = 0; i < count; ++i)
        table.add_constant(names[i], *values[i]);
    exprtk::expression<T> expression;
    expression.register_symbol_table(table);
    exprtk::parser<T> parser;
    parser.register_vector_access_runtime_check(check);
    try {
        if (!parser.compile(expressionText, expression)) {
            if (reason) {
                exprtk::parser_error::type error = parser.get_error(0);
                *reason =
                    DescribeCompileError(expressionText, error.diagnostic, error.token.position);
            }
            return false;
        }
        check.Arm();
        const T value = expression.value();
        result = value;
        return true;
    } catch (const std::bad_alloc&) {
        throw;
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

} // namespace detail

class TemplateContainer {
public:
    template <typename T> T ExecuteOpen(const std::string& expressionText) {
        exprtk::symbol_table<T> table;
        table.add_constants();
        return detail::Evaluate(expressionText, table, [](auto& e) { return e.value(); });
    }

    template <typename T>
    T ExecuteExpression(const std::string& expressionText, T& variableValue,
                        const std::string& variableName) {
        exprtk::symbol_table<T> table;
        table.add_constant(variableName, variableValue);
        table.add_constants();
        return detail::Evaluate(expressionText, table, [](auto& e) { return e.value(); });
    }

    template <typename T>
    T ExecuteExpressionMulti(const std::string& expressionText,
                             const std::map<std::string, T>& variables) {
        exprtk::symbol_table<T> table;
        for (const auto& entry : variables)
            table.add_constant(entry.first, entry.second);
        table.add_constants();
        return detail::Evaluate(expressionText, table, [](auto& e) { return e.value(); });
    }

    template <typename T>
    T ExecuteExpressionDerivative(const std::string& expressionText, T& variableValue,
                                  const std::string& variableName,
                                  const std::map<std::string, T>& variables) {
        return Calculus(expressionText, variableValue, variableName, variables,
                        [&](auto& e) { return exprtk::derivative(e, variableName); });
    }

    template <typename T>
    T ExecuteExpressionSecondDerivative(const std::string& expressionText, T& variableValue,
                                        const std::string& variableName,
                                        const std::map<std::string, T>& variables) {
        return Calculus(expressionText, variableValue, variableName, variables,
                        [&](auto& e) { return exprtk::second_derivative(e, variableName); });
    }

    template <typename T>
    T ExecuteExpressionThirdDerivative(const std::string& expressionText, T& variableValue,
                                       const std::string& variableName,
                                       const std::map<std::string, T>& variables) {
        return Calculus(expressionText, variableValue, variableName, variables,
                        [&](auto& e) { return exprtk::third_derivative(e, variableName); });
    }

    // Reversed bounds integrate the other way round and negate, so that the integral from
    // b to a is minus the integral from a to b.
    template <typename T>
    T ExecuteExpressionIntegrate(const std::string& expressionText, T& variableValue,
                                 const std::string& variableName, const T& lowerBound,
                                 const T& upperBound, const std::map<std::string, T>& variables) {
        return Calculus(expressionText, variableValue, variableName, variables, [&](auto& e) {
            if (!(lowerBound > upperBound))
                return exprtk::integrate(e, variableName, lowerBound, upperBound);
            const T swapped = exprtk::integrate(e, variableName, upperBound, lowerBound);
            return std::isnan(swapped) ? swapped : -swapped;
        });
    }

    template <typename T>
    bool ExecuteExpressionCompute(const std::string& expressionText, T& result) {
        return detail::Compute<T>(expressionText, nullptr, 0, result, nullptr);
    }

    template <typename T>
    bool ExecuteExpressionCompute(const std::string& expressionText, const T& x, T& result) {
        const T* values[] = {&x};
        return detail::Compute<T>(expressionText, values, 1, result, nullptr);
    }

    template <typename T>
    bool ExecuteExpressionCompute(const std::string& expressionText, const T& x, const T& y,
                                  T& result) {
        const T* values[] = {&x, &y};
        return detail::Compute<T>(expressionText, values, 2, result, nullptr);
    }

    template <typename T>
    bool ExecuteExpressionCompute(const std::string& expressionText, const T& x, const T& y,
                                  const T& z, T& result) {
        const T* values[] = {&x, &y, &z};
        return detail::Compute<T>(expressionText, values, 3, result, nullptr);
    }

    // Why the one-shot compute without values fails on the text; empty when it succeeds.
    template <typename T> std::string ExecuteDiagnose(const std::string& expressionText) {
        T result = T(0);
        std::string reason;
        detail::Compute<T>(expressionText, nullptr, 0, result, &reason);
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
        for (const auto& entry : variables)
            table.add_constant(entry.first, entry.second);
        table.add_constants();
        return detail::Evaluate(expressionText, table, procedure);
    }
};

} // namespace Math
} // namespace Varnel

#endif

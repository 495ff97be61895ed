// SPDX-License-Identifier: MIT
// TemplateContainer: every evaluation of Expression goes through these templates, which
// reach the engine through CompiledText.h. Expression.cpp includes this header (directly and
// through Function-inl.h) and instantiates the templates for double.
//
// Each template compiles its text once with CompiledText on objects local to the call (the
// table of its names and the built-in constants pi, epsilon and inf, the checks of the call's
// limits, a fresh parser), evaluates it, and destroys it all in reverse order; a text that
// does not compile gives the failure value. Nothing is kept from one call to the next.
// Function keeps its CompiledText for many evaluations, and compiles, as the calculator
// does, on the parser its thread keeps (ParserLease); both use the templates below.
#ifndef VARNEL_MATH_EXPRESSION_TEMPLATES_H
#define VARNEL_MATH_EXPRESSION_TEMPLATES_H

#include "CompiledText.h"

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

// Compiles the text of the recipe and returns what produce makes of the compiled text and
// its checks. A fault of the engine while compiling or evaluating, or a limit exceeded,
// becomes the failure value; running out of memory reaches the caller.
template <typename T, typename Produce> T Evaluate(const TextRecipe<T>& recipe, Produce produce) {
    return Guarded<T>([&] {
        CompiledText<T> compiled(recipe);
        if (!compiled.Compile())
            return Failure<T>();
        WorkScope scope(compiled.checks());
        return produce(compiled.expression(), compiled.checks());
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

// In a handler: why the evaluation failed, in Diagnose's wording, for the exception being
// handled; running out of memory is thrown on.
inline std::string CurrentReason() {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const LimitExceeded& e) {
        return e.what();
    } catch (const EvaluationError& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("run-time fault: ") + e.what();
    } catch (...) {
        return "run-time fault";
    }
}

// Compiles and evaluates the text of the recipe once. On failure *reason (when not null)
// says why and result is left alone.
template <typename T> bool ComputeOn(TextRecipe<T> recipe, T& result, std::string* reason) {
    recipe.explain = reason != nullptr;
    CompiledText<T> compiled(recipe);
    try {
        if (!compiled.Compile()) {
            if (reason)
                *reason = compiled.Failure().line;
            return false;
        }
        WorkScope scope(compiled.checks());
        const T value = ValueOf(compiled.expression());
        result = value;
        return true;
    } catch (...) {
        std::string why = CurrentReason();
        if (reason)
            *reason = std::move(why);
        return false;
    }
}

// The one-shot compute: x, y and z as far as given, as constants, and the built-in
// constants (whose names are none of x, y and z). On failure *reason (when not null) says
// why and result is left alone.
template <typename T>
bool Compute(const std::string& expressionText, const T* const* values, std::size_t count,
             T& result, std::string* reason, const Limits& limits) {
    static const std::string names[] = {"x", "y", "z"};
    double constants[3] = {};
    for (std::size_t i = 0; i < count; ++i)
        constants[i] = *values[i];
    TextRecipe<T> recipe(expressionText, limits);
    recipe.constantNames = names;
    recipe.constantValues = constants;
    recipe.constantCount = count;
    recipe.builtInConstants = true;
    return ComputeOn(recipe, result, reason);
}

} // namespace detail

class TemplateContainer {
public:
    // Every call of the container's templates runs under these limits (none by default).
    explicit TemplateContainer(const Limits& limits = Limits()) : limits_(limits) {}

    template <typename T> T ExecuteOpen(const std::string& expressionText) {
        detail::TextRecipe<T> recipe(expressionText, limits_);
        recipe.builtInConstants = true;
        return Value(recipe);
    }

    template <typename T>
    T ExecuteExpression(const std::string& expressionText, T& variableValue,
                        const std::string& variableName) {
        const double value = variableValue;
        detail::TextRecipe<T> recipe(expressionText, limits_);
        recipe.constantNames = &variableName;
        recipe.constantValues = &value;
        recipe.constantCount = 1;
        recipe.builtInConstants = true;
        return Value(recipe);
    }

    template <typename T>
    T ExecuteExpressionMulti(const std::string& expressionText,
                             const std::map<std::string, T>& variables) {
        detail::TextRecipe<T> recipe(expressionText, limits_);
        recipe.constants = &variables;
        recipe.builtInConstants = true;
        return Value(recipe);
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
    // The value of the text of the recipe, compiled for this call alone.
    template <typename T> T Value(const detail::TextRecipe<T>& recipe) {
        return detail::Evaluate(recipe, [](auto& e, auto&) { return detail::ValueOf(e); });
    }

    // The calculus recipe: the variable, starting at the caller's value, first, then the
    // map as constants, then the built-in constants. The procedure looks the variable up
    // itself (a refused name gives NaN before anything is evaluated) and puts back its
    // value when done; the caller's variable is never bound, so a fault that cuts the
    // procedure short leaves it as it was too.
    template <typename T, typename Procedure>
    T Calculus(const std::string& expressionText, T& variableValue, const std::string& variableName,
               const std::map<std::string, T>& variables, Procedure procedure) {
        const double value = variableValue;
        detail::TextRecipe<T> recipe(expressionText, limits_);
        recipe.variables = &variableName;
        recipe.variableCount = 1;
        recipe.initialValues = &value;
        recipe.constants = &variables;
        recipe.builtInConstants = true;
        return detail::Evaluate(recipe, procedure);
    }

    const Limits limits_;
};

} // namespace Math
} // namespace Varnel

#endif

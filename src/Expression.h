// SPDX-License-Identifier: MIT
// Varnel::Math::Expression: evaluate mathematical expression text as a double.
//
//   Varnel::Math::Expression e;
//   e.Execute("2*x+1", 3, "x");            // 7
//   e.Derivative("x^2", 3, "x");           // 6 (to about 1e-8)
//   e.Integrate("x", 0, "x", 0, 1);        // 0.5
//   double r = 0;
//   e.Compute("x*y", 2, 3, &r);            // true, r == 6
//
// Every call compiles its text afresh and keeps nothing, so an object may be shared
// and calls may run from many threads at once. Expression text may come from
// untrusted users: a text that does not compile, or that faults while it runs (a
// vector index out of range, say), yields the call's failure value and never touches
// memory outside the call. Texts are not limited in how long they run or how much
// memory they ask for unless SetLimits says so (Limits.h); running out of memory throws
// std::bad_alloc.
#ifndef VARNEL_MATH_EXPRESSION_H
#define VARNEL_MATH_EXPRESSION_H

#include "Api.h"
#include "Limits.h"

#include <map>
#include <string>

namespace Varnel {
namespace Math {

class VARNEL_API Expression {
public:
    Expression();
    virtual ~Expression();

    // The value of the text, which may use the built-in constants pi, epsilon and
    // inf. Returns a quiet NaN when the text does not compile or faults.
    double Execute(const std::string& expressionText);

    // The value of the text with variableName standing for variableValue (as a
    // constant: a text that assigns to it does not compile). A name the engine
    // refuses (empty, "1a", "sin") is not offered. Returns a quiet NaN on failure.
    double Execute(const std::string& expressionText, double variableValue,
                   const std::string& variableName);

    // The value of the text with every entry of variables standing for its value.
    // Of two keys that differ only in letter case, the first in the map's order wins.
    // Returns a quiet NaN on failure.
    double Execute(const std::string& expressionText,
                   const std::map<std::string, double>& variables);

    // The first, second or third derivative of the text with respect to variableName
    // at variableValue, by central differences with steps 1e-8, 1e-5 and 1e-4. The
    // entries of variables are further constants. Returns a quiet NaN when the name
    // is refused, and NaN when the text does not compile or faults.
    double Derivative(const std::string& expressionText, double variableValue,
                      const std::string& variableName,
                      const std::map<std::string, double>& variables = {});
    double DerivativeSecond(const std::string& expressionText, double variableValue,
                            const std::string& variableName,
                            const std::map<std::string, double>& variables = {});
    double DerivativeThird(const std::string& expressionText, double variableValue,
                           const std::string& variableName,
                           const std::map<std::string, double>& variables = {});

    // The integral of the text with respect to variableName from lowerBound to
    // upperBound by Simpson's rule on 1,000,000 intervals (3,000,000 evaluations);
    // variableValue does not affect it. Reversed bounds give the negated integral.
    // Returns a quiet NaN when the name is refused, and NaN when the text does not
    // compile or faults.
    double Integrate(const std::string& expressionText, double variableValue,
                     const std::string& variableName, double lowerBound, double upperBound,
                     const std::map<std::string, double>& variables = {});

    // Evaluates the text, which may use the built-in constants and, as far as the
    // overload supplies them, the constants x, y and z. Returns true after storing the
    // value in *result; returns false when the text does not compile or faults, or
    // when result is null. Writes *result only when it returns true.
    bool Compute(const std::string& expressionText, double* result);
    bool Compute(const std::string& expressionText, double x, double* result);
    bool Compute(const std::string& expressionText, double x, double y, double* result);
    bool Compute(const std::string& expressionText, double x, double y, double z, double* result);

    // Compute(expressionText, result) that also says why it fails: when it returns false
    // and reason is not null, *reason is the line Diagnose gives for the same failure;
    // when it returns true, *reason is cleared. The text is compiled and evaluated once,
    // so a program that needs both the value and the reason pays for one evaluation.
    bool Compute(const std::string& expressionText, double* result, std::string* reason);

    // Why Compute(expressionText, &result) fails: one line naming the engine's reason
    // and, where it has one, the position (from 1) in the text; or an empty string when
    // that call succeeds. Evaluates the text as Compute does.
    std::string Diagnose(const std::string& expressionText);

    // The limits every later call runs under (Limits.h; none by default). A call that
    // exceeds one gives its failure value, and Diagnose names the limit, such as "time
    // limit of 0.5 s exceeded". Set them before the object is shared between threads.
    void SetLimits(const Limits& limits);
    const Limits& GetLimits() const;

private:
    [[maybe_unused]] bool reserved_;
    Limits limits_;
};

} // namespace Math
} // namespace Varnel

// A record for numeric libraries that take a callback double f(double, void*): pass
// GlobalExpressionFunctionIn as the function and a pointer to this record as the data.
// mode 1 offers the callback's argument under variableName; mode 2 offers the entries
// of variables; any other mode offers no variables.
struct GlobalExpressionStruct {
    std::string expressionText;
    std::string variableName;
    std::map<std::string, double> variables;
    int mode = 0;
};

// Evaluates the record that parameters points to, as Execute does for its mode.
// Returns a quiet NaN on failure, and when parameters is null. Never changes the record.
VARNEL_API double GlobalExpressionFunctionIn(double variableValue, void* parameters);

#endif

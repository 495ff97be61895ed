// SPDX-License-Identifier: MIT
// Varnel::Math::Calculator: evaluates lines one after another, keeping what they define.
//
//   Varnel::Math::Calculator c;
//   double value = 0;
//   std::string reason;
//   c.Run("a := 3", &value, &reason);              // Defined: a is 3 from now on
//   c.Run("sq(t) := t * t", &value, &reason);      // Defined: a function of one parameter
//   c.Run("sq(a) + 1", &value, &reason);           // Value: 10
//   c.Run("ans / 2", &value, &reason);             // Value: 5 (ans: the last value)
//   c.Run("integrate('sq(x)', 'x', 0, a)", &value, &reason);   // Value: 9
//
// The language is Expression's, with these additions:
//   - a line `name := text` or `var name := text` gives the variable name the value of the
//     text from then on (until it is assigned again); nothing is printed for it;
//   - a line `name(p1, ..., pk) := text` (k from 1 to 4) defines a function for later
//     lines. Its text sees the variables of earlier lines as they are when it is called.
//     A function may not call itself, and is defined once;
//   - ans is the value of the last line that gave one (0 before the first);
//   - integrate('text', 'x', a, b) (adaptive; a bound may be -inf or inf),
//     derivative('text', 'x', at) and derivative('text', 'x', at, order) (order 1 to 3;
//     exact, by Function::DerivativeExact, where the text calls no function of the lines
//     or of the calculator and the exact route converges; adaptive otherwise; a failure
//     where the exact route finds a kink or a jump at the point),
//     solve('text', 'x', a, b) (a root between the finite bounds a and b, where the text
//     changes sign) and minimize('text', 'x', a, b) (the place of a local minimum there):
//     the text sees x and everything earlier lines defined, and may itself call these
//     functions (up to 8 deep). A result that has not converged fails the line, with the
//     reason and the error estimate;
//   - fact(n), comb(n, k), perm(n, k), gcd(a, b), lcm(a, b): exact on whole numbers, and a
//     failure where the result would exceed 2^53.
// Every line runs under the limits (Limits.h), its calculus and its functions included.
// One Calculator is used by one thread at a time.
#ifndef VARNEL_MATH_CALCULATOR_H
#define VARNEL_MATH_CALCULATOR_H

#include "Limits.h"

#include <memory>
#include <string>

namespace Varnel {
namespace Math {

class Calculator {
public:
    explicit Calculator(const Limits& limits = {});
    ~Calculator();
    Calculator(const Calculator&) = delete;
    Calculator& operator=(const Calculator&) = delete;

    enum class Outcome {
        Value,   // *value is the line's value (and ans from now on)
        Defined, // a variable was assigned or a function defined; nothing to print
        Nothing, // a blank line, or one holding only comments
        Failed,  // *reason says why, in Expression::Diagnose's wording; nothing was defined
    };

    // Evaluates one line. Writes *value only for Value and *reason only for Failed.
    Outcome Run(const std::string& line, double* value, std::string* reason);

    // Evaluates the whole text as one expression, with the functions above and what earlier
    // lines defined; reads no definition and leaves ans as it is. Returns whether it
    // succeeded, writing *value, or *reason as Run does.
    bool Compute(const std::string& text, double* value, std::string* reason);

    // True when the text calls one of the functions the calculator adds (integrate,
    // derivative, solve, minimize, fact, comb, perm, gcd, lcm; letter case ignored).
    static bool CallsItsFunctions(const std::string& text);

    // The value of ans: the last Value, or 0.
    double Answer() const;

private:
    class Engine;
    std::unique_ptr<Engine> engine_;
};

} // namespace Math
} // namespace Varnel

#endif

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
//     text from then on (until it is assigned again); nothing is printed for it, nor for
//     a line that only declares a vector (`var v[3] := {1, 2, 3}`);
//   - what a line declares in its outermost scope (numbers, constants, strings and
//     vectors: `var s := 'ab'`, `const var k := 2`, `var v[3]`) is kept for later lines,
//     and so is every variable a line assigns where the assignment is the name's first
//     appearance in the line (`b := 3; c := 4` keeps both). A `var` of a kept number or
//     string assigns it; a kept vector keeps its size and is assigned without `var`;
//   - any other line is evaluated as the text it is, as an argument of varnel-calc would
//     be (`var s := 'ab'; s[]` gives 2), and its value printed;
//   - a line `name(p1, ..., pk) := text` (k from 1 to 4) defines a function for later
//     lines. Its text sees what earlier lines kept as it is when the function is called.
//     A function may not call itself, and is defined once;
//   - ans is the value of the last line that gave one (0 before the first);
//   - integrate('text', 'x', a, b) (adaptive; a bound may be -inf or inf),
//     derivative('text', 'x', at) and derivative('text', 'x', at, order) (order 1 to 3;
//     exact, by Function::DerivativeExact, where the text calls no function of the lines
//     or of the calculator and the exact route converges; adaptive otherwise; a failure
//     where the exact route finds a kink or a jump at the point),
//     solve('text', 'x', a, b) (a root between the finite bounds a and b, where the text
//     changes sign) and minimize('text', 'x', a, b) (the place of a minimum there, below):
//     the text sees x and everything earlier lines defined, and may itself call these
//     functions (up to 8 deep). The variable may not be named as a constant (pi, epsilon,
//     inf), which the text would read instead. A result that has not converged fails the
//     line, with the reason and the error estimate;
//   - fact(n), comb(n, k), perm(n, k), gcd(a, b), lcm(a, b): exact on whole numbers, and a
//     failure where the result would exceed 2^53;
//   - minimize gives the lowest of the minima a scan of [a, b] finds, its bounds included:
//     the text at the 63 inner points of an even grid of 64 intervals (not at a or b), and
//     Brent's method in the two intervals about each sample no larger than its neighbours,
//     the 8 lowest at most. A well narrower than (b - a) / 64 may fall between samples and
//     be missed;
//   - a line plot('text', 'x', a, b) (the call alone, between finite bounds) samples the
//     text at evenly spaced points from a to b, both included, for the caller to draw: its
//     outcome is Plotted, and Run with a Result receives the samples (NaN where the text has
//     no finite value or fails at a point). plot anywhere else fails the line;
//   - deg, one degree in the unit of angles: pi/180 in radians, 1 in degrees, so that
//     sin(30*deg) is the sine of 30 degrees in both;
//   - in degrees (SetDegrees), sin, cos, tan, sec, csc and cot take angles in degrees, and
//     asin, acos, atan and atan2 give them (exact at multiples of 90, and at 30 and 45 in
//     every quarter: Angles.h).
// Run with a Result and Compute with an error report how far a value may be off through the
// calculus results it was computed from: each result's error estimate (for minimize, that
// of the place), carried through the rest of the line by evaluating it again with that
// result moved by its error, one result at a time, and adding up how far the value moves.
// Where the line assigns or declares (its evaluation is not repeated then) or called the
// calculus functions more than 16 times, the error is that of the calculus result the
// value is, bit for bit, or NaN (not known) when it is none of them.
// Every line runs under the limits (Limits.h) with one deadline, set when the line starts:
// its compile (a definition's too), its evaluation, every call of a defined function and
// every calculus text inside it stop at the line's time limit or cancellation, and a line
// longer than maxTextLength is refused before the lexer reads it. A line that fails changes
// nothing: every variable, string, vector and ans is as it was before it.
// One Calculator is used by one thread at a time.
#ifndef VARNEL_MATH_CALCULATOR_H
#define VARNEL_MATH_CALCULATOR_H

#include "Api.h"
#include "Limits.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace Varnel {
namespace Math {

class VARNEL_API Calculator {
public:
    explicit Calculator(const Limits& limits = {});
    ~Calculator();
    Calculator(const Calculator&) = delete;
    Calculator& operator=(const Calculator&) = delete;

    enum class Outcome {
        Value,   // *value is the line's value (and ans from now on)
        Defined, // a variable was assigned or a function defined; nothing to print
        Nothing, // a blank line, or one holding only comments
        Failed,  // *reason says why, in Expression::Diagnose's wording; nothing changed
        Plotted, // a plot line: its samples are in Result::plot; ans is unchanged
    };

    // What a line gives, for the Run that takes it.
    struct Result {
        double value = 0; // Value: the line's value
        // Value: an estimate of how far value may be off through the calculus results it
        // was computed from (see above); 0 where it used none, NaN where it is not known.
        double error = 0;
        // Set by the caller: how many points a plot line samples (clamped to 2 to 100000).
        std::size_t plotPoints = 161;
        // Plotted: the text at plot.size() points evenly spaced from plotFrom to plotTo.
        std::vector<double> plot;
        double plotFrom = 0, plotTo = 0;
    };

    // Evaluates one line. Writes *value only for Value and *reason only for Failed.
    Outcome Run(const std::string& line, double* value, std::string* reason);
    // The same, writing result->value and result->error for Value and the samples for
    // Plotted.
    Outcome Run(const std::string& line, Result* result, std::string* reason);

    // Evaluates the whole text as one expression, with the functions above and what earlier
    // lines defined, under the same limits as a line; reads no definition, keeps nothing
    // the text declares, and leaves ans as it is. What it assigns to kept variables stays
    // where it succeeds; where it fails, nothing changes. Returns whether it succeeded,
    // writing *value, or *reason as Run does.
    bool Compute(const std::string& text, double* value, std::string* reason);
    // The same, writing *error as Result::error is where it succeeds.
    bool Compute(const std::string& text, double* value, double* error, std::string* reason);

    // True when the text calls one of the functions the calculator adds (integrate,
    // derivative, solve, minimize, fact, comb, perm, gcd, lcm, plot; letter case ignored).
    static bool CallsItsFunctions(const std::string& text);

    // True when the text calls one of those functions or names deg.
    static bool UsesItsNames(const std::string& text);

    // Whether the trigonometric functions of the lines and texts run from now on (calculus
    // texts too) work in degrees (true) or radians (false, the default). A function a line
    // defines keeps the unit in force when it was defined.
    void SetDegrees(bool degrees);
    bool Degrees() const;

    // The value of ans: the last Value, or 0.
    double Answer() const;

private:
    class Engine;
    std::unique_ptr<Engine> engine_;
};

} // namespace Math
} // namespace Varnel

#endif

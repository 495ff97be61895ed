// SPDX-License-Identifier: MIT
// Varnel::Math::Function: compile a text once, evaluate it many times.
//
//   Varnel::Math::Function f("sin(x) * exp(-x / a)", {"x"}, {{"a", 3}});
//   f(0.5);                                // sin(0.5) * exp(-0.5 / 3)
//   f.Derivative(0.5);                     // with respect to x, as Expression::Derivative
//   Varnel::Math::Function g("k * hypot(x, y)", {"x", "y", "k"});
//   g.Set("k", 2);
//   g(3, 4);                               // 10
//   Varnel::Math::Function h("clamp01(x) + 1", {"x"}, {},
//                            Varnel::Math::UserFunctions().Add("clamp01", [](double v) {
//                                return v < 0 ? 0.0 : v > 1 ? 1.0 : v;
//                            }));
//
// Expression compiles its text on every call; a Function compiles it in its constructor
// and keeps the compiled form, so that a call costs what the engine's evaluation costs.
// The texts are the same: the same engine, the same protection against untrusted text
// (a vector index out of range while evaluating gives a quiet NaN), the same calculus
// procedures. One Function is used by one thread at a time; distinct objects, copies
// included, may run concurrently.
#ifndef VARNEL_MATH_FUNCTION_H
#define VARNEL_MATH_FUNCTION_H

#include "Api.h"
#include "Estimate.h"
#include "Limits.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace Varnel {
namespace Math {

// Thrown when a text does not compile, is refused, or a name is refused. what() is one
// line in the wording of Expression::Diagnose, such as
// "ERR234 - Undefined symbol: 'y' (at position 5)".
class VARNEL_API CompileError : public std::invalid_argument {
public:
    CompileError(const std::string& reason, std::size_t position);

    // The position in the text (from 1) that what() names; 0 where there is none (a
    // refused name, an empty text).
    std::size_t Position() const noexcept;

private:
    std::size_t position_;
};

// C++ functions of one to four doubles that texts call by name:
//
//   UserFunctions().Add("sq", [](double v) { return v * v; })
//                  .Add("mix", [](double a, double b, double t) { return a + (b - a) * t; });
//
// Names follow the engine's rules (a letter, then letters, digits, '_' or '.'; no keyword
// or built-in function); Function's constructor throws CompileError for a refused name. A
// callable that throws makes that evaluation a quiet NaN, except std::bad_alloc, which
// reaches the caller. The engine calls them on every evaluation, never while compiling.
class VARNEL_API UserFunctions {
public:
    using One = std::function<double(double)>;
    using Two = std::function<double(double, double)>;
    using Three = std::function<double(double, double, double)>;
    using Four = std::function<double(double, double, double, double)>;

    struct Entry {
        std::string name;
        std::variant<One, Two, Three, Four> callable; // the arity is index() + 1
    };

    // Adds a function; returns *this, so that additions chain.
    UserFunctions& Add(const std::string& name, One callable);
    UserFunctions& Add(const std::string& name, Two callable);
    UserFunctions& Add(const std::string& name, Three callable);
    UserFunctions& Add(const std::string& name, Four callable);

    // The functions in the order they were added.
    const std::vector<Entry>& Entries() const noexcept;

private:
    std::vector<Entry> entries_;
};

class VARNEL_API Function {
public:
    // Compiles the text with variableNames as engine variables (the text may read and
    // assign them; each starts at 0), registered in the given order, then the constants,
    // then the built-in constants pi, epsilon and inf (as far as no earlier name takes
    // theirs), as the calculus operations of Expression do; then the user functions.
    // Letter case in names is ignored, as in texts. Throws CompileError when a name is
    // refused by the engine or already taken, and when the text does not compile or goes
    // over a limit while compiling. The limits (Limits.h) hold for the compile and then for
    // every call: a call that exceeds the time limit gives its failure value.
    explicit Function(const std::string& expressionText,
                      const std::vector<std::string>& variableNames = {"x"},
                      const std::map<std::string, double>& constants = {},
                      const UserFunctions& functions = {}, const Limits& limits = {});

    // A copy compiles the same text with the same names, constants and user functions
    // (the callables are shared, not copied), and starts from the variables' current
    // values; it evaluates independently of the original.
    Function(const Function& other);
    Function& operator=(const Function& other);
    // A moved-from Function answers every call with its failure value.
    Function(Function&& other) noexcept;
    Function& operator=(Function&& other) noexcept;
    ~Function();

    // Sets the first k variables to the k arguments, then evaluates the text. Variables
    // keep their values between calls. Returns a quiet NaN, changing nothing, when there
    // are more arguments than variables; a quiet NaN when the evaluation faults.
    double operator()();
    double operator()(double first);
    double operator()(double first, double second);
    double operator()(double first, double second, double third);
    double operator()(const std::vector<double>& values);

    // results[i] = (*this)(arguments[i]) for i from 0 to count - 1, in that order, at the
    // cost of the evaluations alone. Both arrays hold count doubles; nothing is done when
    // either is null. The arrays may overlap: each argument is read just before its
    // result is written, as in that loop, so that with results == arguments + 1 each
    // point is evaluated at the result of the one before. The whole is one call under the
    // time limit and the cancellation, with one deadline set as it starts: once it is spent,
    // the points left are quiet NaNs, not evaluated. Returns how many points were
    // evaluated (count, unless the call was ended early; 0 where nothing was done).
    // `threads` as for the form over columns below.
    std::size_t Evaluate(const double* arguments, double* results, std::size_t count,
                         std::size_t threads = 1);

    // The same over several variables: results[i] = (*this)(columns[0][i], ...,
    // columns[columnCount - 1][i]), column k setting variable k (VariableNames() order) and
    // the variables past columnCount keeping their values, bit for bit as those point
    // calls, NaNs included, and with the variables afterwards as the calls leave them. Each
    // column holds count doubles; nothing is done, and 0 returned, when columns, a column
    // or results is null, and when there are more columns than variables (then every
    // result is a quiet NaN). A column may overlap the results as the argument above may.
    //
    // threads: 1 evaluates on the calling thread; n > 1 on up to n threads at once, the
    // calling thread and the ones the library keeps (a pool started at the first call that
    // uses it, with one thread for each processor the process may run on but one); 0 on as
    // many as the pool and the calling thread make. Points are shared out in blocks, and
    // the values are the one thread's, bit for bit. Fewer threads are used where the points
    // are too few to gain from them (a few tens of thousands per thread), and only the
    // calling thread where the text runs on the engine's tree (FastPath() is false: a
    // loop, an assignment, a user function may carry state from one point to the next) or
    // where the results overlap a column without being that column. The deadline and the
    // cancellation hold for the whole call on every thread; the points evaluated are
    // always the first ones, so that the count returned says which.
    std::size_t Evaluate(const double* const* columns, std::size_t columnCount, double* results,
                         std::size_t count, std::size_t threads = 1);

    // Why the last evaluating call of this Function (an operator(), Evaluate, Derivative,
    // DerivativeSecond, DerivativeThird, Integrate, an adaptive or exact operation, Gradient,
    // Root, Minimum) gave its failure value, or ended early: None where it did not fail
    // for one of these reasons (a NaN the text makes is no failure).
    enum class Failure {
        None,
        TimeLimit, // the time limit ran out
        Cancelled, // the Limits' Cancellation was set
        Limit,     // a size limit of Limits was exceeded (a vector, a string)
        Fault,     // a fault of the evaluation, such as a vector index out of range
    };
    Failure LastFailure() const noexcept;
    // The same in Expression::Diagnose's wording, such as "time limit of 0.5 s exceeded" or
    // "evaluation cancelled"; "" for None. For Evaluate, a fault at some point is
    // reported; its result is a quiet NaN and the points after it are evaluated.
    const std::string& LastFailureReason() const noexcept;

    // Sets or reads a variable by name (letter case ignored). Set returns false, and Get a
    // quiet NaN, for a name that is not one of the variables.
    bool Set(const std::string& variableName, double value);
    double Get(const std::string& variableName) const;

    // The first, second or third derivative with respect to the first variable at `at`,
    // the others at their current values, by the procedures and steps of
    // Expression::Derivative, DerivativeSecond and DerivativeThird; Integrate is
    // Expression::Integrate's Simpson rule (reversed bounds give the negated integral).
    // For a text of one variable the results are bit for bit those of Expression on the
    // same text, name and constants. The first variable holds its earlier value again
    // afterwards. Return a quiet NaN when there is no variable, and NaN when the
    // evaluation faults.
    double Derivative(double at);
    double DerivativeSecond(double at);
    double DerivativeThird(double at);
    double Integrate(double lowerBound, double upperBound);

    // Adaptive calculus with an error estimate, with respect to the first variable, the
    // others at their current values; the first variable holds its earlier value again
    // afterwards. IntegrateAdaptive takes finite or infinite bounds (-inf, inf) and
    // integrable singularities at finite ends (it never evaluates the text at a finite
    // bound); reversed bounds negate, equal bounds give 0 with no evaluation.
    // DerivativeAdaptive takes order 1, 2 or 3 with steps scaled to the point and to 1. Estimate.h
    // says when each has converged. A NaN or infinity from the text, a fault, or the
    // budget of evaluations spent ends the operation with value NaN and converged false;
    // so does a Function without variables.
    Estimate IntegrateAdaptive(double lowerBound, double upperBound,
                               double relativeTolerance = 1e-10);
    Estimate DerivativeAdaptive(double at, int order = 1);

    // A root of the text in the bracket [lowerBound, upperBound] (either order), with
    // respect to the first variable as above: value is the middle of the final bracket and
    // error its half-width (or more, where the text is no larger than rounding about it).
    // Not converged (value NaN) where the text has the same sign at both bounds, which
    // includes a root of even multiplicity such as (x-1)^2; not converged, with value the
    // place, where the sign changes by a jump or at a pole.
    // Minimum: the place of a local minimum in the interval, by Brent's method; its place
    // is known only to about 1.5e-8 relative, so smaller tolerances are raised to that.
    // value and error are the middle and half-width of an interval at whose ends the text
    // rises above the minimum found; not converged where it is level over a wide interval.
    // Both fail as the operations above do (NaN or infinity from the text, a fault, the
    // budget spent, the time limit).
    Estimate Root(double lowerBound, double upperBound, double relativeTolerance = 1e-12) const;
    Estimate Minimum(double lowerBound, double upperBound, double relativeTolerance = 1e-10) const;

    // Exact derivatives by automatic differentiation: the text is evaluated once on numbers
    // that carry their derivatives (Jet.h), so that loops, conditionals, vectors and
    // assignments differentiate to rounding, with no step size. The text is compiled for
    // that at the first call and kept. The value part is bit for bit operator()'s, but for
    // the sign of a NaN made where two NaNs of different signs meet in one operation (the
    // compiled operation picks one of them, not always the same one on both).
    //
    // DerivativeExact: the first, second or third derivative with respect to the first
    // variable at `at`, the others at their current values (none of them changes). error is
    // an estimate of the rounding error (64 ulp of the result), evaluations is 1. Not
    // converged where the derivative cannot pass through what the text does: a number that
    // carries a derivative becomes an integer (a vector index or size, a string range, a
    // shift count, the degree of a root) or reaches a user function (whose derivative is
    // taken as 0), and where the value or the derivative is NaN or infinite. floor, ceil,
    // round, trunc, sgn and comparisons have derivative 0 away from their jumps (frac 1).
    // Where the text meets a kink or a jump exactly at the point, so that the derivative of
    // that order does not exist there, it is not converged, with error infinity and as
    // value the derivative of the branch the text takes: abs(x) at 0 (abs(x^3) from order
    // 3; abs(x^2) is x^2 and converges), floor, ceil, round, trunc, frac, roundn, sgn, mod
    // and % at a jump, min and max at a tie, and a comparison or a condition that switches
    // at the point (x < 0 at 0; x^2 < 0 does not switch there). A quiet NaN, not converged, for
    // an order other than 1, 2 or 3, a Function without variables and an evaluation that
    // faults or exceeds a limit. The call has one deadline, set at its start: the compile on
    // Jets of the first call counts in it.
    //
    // Gradient: the value at the point `at` (one value per variable, in VariableNames()
    // order), with the partial derivatives written to gradient[0 .. n-1]; the variables'
    // stored values do not change. It costs one evaluation on Jets per variable, all under
    // one deadline set at the call's start. Returns a quiet NaN, with gradient untouched,
    // when the value is NaN, a partial derivative is NaN, was lost or does not exist at the
    // point (as for DerivativeExact), the evaluation faults or exceeds a limit, or either
    // pointer is null.
    Estimate DerivativeExact(double at, int order = 1) const;
    double Gradient(const double* at, double* gradient) const;

    // For numeric libraries that take double f(double, void*) (GSL's gsl_function):
    // function points to a Function; returns (*function)(argument), and a quiet NaN when
    // function is null.
    static double Callback(double argument, void* function);

    // Whether Evaluate and Integrate run the text as a register program translated from
    // the engine's compiled tree (the fast path) instead of on the tree; the values are
    // the same bit for bit, NaNs included, with one exception: where one operation meets
    // two NaNs of different bits (a NaN argument and a NaN of the other sign that the text
    // makes, as in x * -(0/0) at x = NaN), which of the two it passes on, and so the sign of
    // the NaN, may differ between the paths. A single point (operator(), Callback, the derivatives,
    // the adaptive calculus) runs on the tree, which is faster there. Texts of numbers, variables,
    // operators, the engine's functions, conditionals and sequences of these take it; strings,
    // vectors, loops, assignments, returns and user functions run on the tree, as does a text the
    // engine folds to a single number or variable.
    bool FastPath() const noexcept;

    // Every Function constructed after ForceEngine(true), in any thread, runs on the
    // engine's tree, as all do when the environment variable VARNEL_ENGINE_ONLY is set
    // (to anything but "" or "0"); ForceEngine(false) lets them take the fast path again.
    // For tests and bug reports.
    static void ForceEngine(bool engineOnly);

    // The text, and the variables' names as given; empty for a moved-from Function.
    const std::string& Text() const noexcept;
    const std::vector<std::string>& VariableNames() const noexcept;
    // The constants, the user functions and the limits the Function was built with; empty
    // ones for a moved-from Function.
    const std::map<std::string, double>& Constants() const noexcept;
    const UserFunctions& Functions() const noexcept;
    const Limits& CallLimits() const noexcept;

private:
    // Every operator(): sets the first count variables to the arguments and evaluates.
    double Invoke(const double* arguments, std::size_t count);

    // The engine's side: the symbol table, the compiled expression, the variables' storage.
    class Engine;
    std::unique_ptr<Engine> engine_;
};

// The names a text reads that it does not define and that are neither functions nor
// built-in constants: lower case, sorted, each once ("y * X + pi + sin(z)" gives x, y, z).
// Throws CompileError when the text does not compile for another reason than unknown
// names, or goes over a limit while it compiles (nothing is evaluated).
VARNEL_API std::vector<std::string> NamesIn(const std::string& expressionText,
                                            const Limits& limits = {});

} // namespace Math
} // namespace Varnel

#endif

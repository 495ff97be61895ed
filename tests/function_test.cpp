// SPDX-License-Identifier: MIT
// Function: a text compiled once and evaluated many times, checked against Expression,
// which compiles it on every call.
#include "Expression.h"
#include "Function.h"

#include "same_bits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using Varnel::Math::CompileError;
using Varnel::Math::Expression;
using Varnel::Math::Function;
using Varnel::Math::NamesIn;
using Varnel::Math::UserFunctions;

namespace {

// Result slots are preloaded with this value, so a slot that an evaluation left untouched can be
// told from one it wrote.
const double kSentinel = -12345.5;

// Texts of one variable x and a constant a, on every path of the engine: arithmetic,
// functions, locals, loops, vectors, strings, assignments to x, and a run-time fault
// (the index is out of range for x above 2).
const char* const kTexts[] = {
    "x^2",
    "3*x^3 - 2*x^2 + a*x - 5",
    "sin(x)*exp(-a*x) + log(1+x^2) + sqrt(abs(x))",
    "var s := 0; for (var i := 0; i < 5; i += 1) { s += i * x; }; s",
    "var v[3] := {x, a, 3}; v[0] * v[1] + sum(v)",
    "var s := 'abc'; s[0:1] == 'ab' ? x^2 : a",
    "x := x * 2; x + a",
    "var v[3] := {1, 2, 3}; v[x] * x",
    "x > 1 ? x^3 : -x",
};
// 0.25 is exact in binary. ValuesEqualExecute repeats it as a literal in its expected value, so
// the two must change together.
const std::map<std::string, double> kConstants{{"a", 0.25}};
const double kPoints[] = {0.0, 0.5, 1.5, 2.75};

// The comparison is of bits, not within a tolerance, so a Function has to sample and round exactly
// as Expression does. One Function serves all points and both integrals, which also shows that
// nothing left by an earlier procedure, or by a text that assigns x, leaks into a later one.
TEST(FunctionAgainstExpression, CalculusIsBitIdentical) {
    Expression e;
    for (const char* text : kTexts) {
        SCOPED_TRACE(text);
        Function f(text, {"x"}, kConstants);
        for (double at : kPoints) {
            SCOPED_TRACE(at);
            EXPECT_TRUE(SameBits(e.Derivative(text, at, "x", kConstants), f.Derivative(at)));
            EXPECT_TRUE(
                SameBits(e.DerivativeSecond(text, at, "x", kConstants), f.DerivativeSecond(at)));
            EXPECT_TRUE(
                SameBits(e.DerivativeThird(text, at, "x", kConstants), f.DerivativeThird(at)));
        }
        EXPECT_TRUE(SameBits(e.Integrate(text, 0, "x", 0, 2, kConstants), f.Integrate(0, 2)));
        // The bounds are reversed here, so the descending direction has to agree to the bit as
        // well.
        EXPECT_TRUE(SameBits(e.Integrate(text, 0, "x", 2, 0.5, kConstants), f.Integrate(2, 0.5)));
    }
}

// Where the named values of Execute fold no differently from variables, the values agree.
TEST(FunctionAgainstExpression, ValuesEqualExecute) {
    Expression e;
    for (const char* text : kTexts) {
        SCOPED_TRACE(text);
        Function f(text, {"x"}, kConstants);
        for (double at : kPoints) {
            SCOPED_TRACE(at);
            std::map<std::string, double> named = kConstants;
            // x goes into a fresh copy for each point, because kConstants is shared and a Function
            // built from it with a variable x would find the name taken.
            named["x"] = at;
            // Execute offers x as a constant, which the text cannot assign.
            const double expected = std::string(text).find("x :=") == std::string::npos
                                        ? e.Execute(text, named)
                                        : 2 * at + 0.25;
            // The call sets x before evaluating, so what an assigning text left in x does not
            // reach the next point. At 1.5 the text "x := x * 2; x + a" leaves x at 3 and yields
            // 3.25, which is 2 * 1.5 + 0.25.
            EXPECT_TRUE(SameBits(expected, f(at)));
        }
    }
}

// Each variable has its own decimal place in the result, so one number shows which variables a
// call changed and which kept their earlier values.
TEST(FunctionCalls, ArgumentsSetTheFirstVariables) {
    Function f("x*100 + y*10 + z", {"x", "y", "z"});
    // Without arguments the variables are used as they stand, and they start at zero.
    EXPECT_EQ(0, f());
    EXPECT_EQ(123, f(1, 2, 3));
    // A shorter argument list sets only the leading variables: x becomes 4 while y = 2 and z = 3
    // remain from the call before, hence 423.
    EXPECT_EQ(423, f(4));
    EXPECT_EQ(453, f(4, 5));
    EXPECT_EQ(789, f(std::vector<double>{7, 8, 9}));
    // An empty vector sets nothing, so it repeats the last result instead of failing.
    EXPECT_EQ(789, f(std::vector<double>{}));
    // More arguments than variables: NaN, and the variables are left alone.
    EXPECT_TRUE(std::isnan(f(std::vector<double>{1, 1, 1, 1})));
    EXPECT_EQ(789, f());

    // Without a list of names the Function has the single variable x. The two refused calls below
    // leave x at 2, so the call without arguments still gives 3.
    Function one("x + 1");
    EXPECT_EQ(3, one(2));
    EXPECT_TRUE(std::isnan(one(1, 2)));
    EXPECT_TRUE(std::isnan(one(1, 2, 3)));
    EXPECT_EQ(3, one());

    // With no variables even one argument is too many, and the calculus procedures have no first
    // variable to move, so each of these gives NaN.
    Function none("pi", {});
    EXPECT_EQ(M_PI, none());
    EXPECT_TRUE(std::isnan(none(1)));
    EXPECT_TRUE(std::isnan(none.Derivative(1)));
    EXPECT_TRUE(std::isnan(none.Integrate(0, 1)));
}

// Assignments made by the text persist between calls. With x = 2, n goes from 0 to 1 and gives 2,
// then to 2 and gives 4; after n is set to 10, the next call raises it to 11.
TEST(FunctionCalls, VariablesKeepTheirValuesAndMayBeAssigned) {
    Function counter("n := n + 1; n * x", {"x", "n"});
    EXPECT_EQ(2, counter(2));
    EXPECT_EQ(4, counter(2));
    EXPECT_EQ(2, counter.Get("n"));
    EXPECT_TRUE(counter.Set("N", 10)); // letter case is ignored, as in texts
    EXPECT_EQ(11, counter(1));
    EXPECT_EQ(11, counter.Get("n"));
    // Set reports false for a name that is not one of the variables, whether unknown or a built-in
    // constant, and Get answers NaN for one. Neither disturbs n.
    EXPECT_FALSE(counter.Set("m", 1));
    EXPECT_FALSE(counter.Set("pi", 1));
    EXPECT_TRUE(std::isnan(counter.Get("m")));
    EXPECT_EQ(11, counter.Get("n"));
}

// Evaluate must act like one call per argument, in order. The accumulating text shows this: s runs
// 0.5, -0.5, 1.5 and so on, so a changed order or a reset between elements would alter the
// results. The vector text adds elements that fault, such as index 2 in a vector of two, in the
// middle of a batch.
TEST(FunctionCalls, EvaluateGivesWhatCallsGive) {
    const double arguments[] = {0.5, -1, 2, 1e10, 0};
    const std::size_t count = std::size(arguments);
    for (const char* text : {"sin(x)*exp(-x/3)+sqrt(x+1)", "s := s + x; s", "var v[2]; v[x]"}) {
        SCOPED_TRACE(text);
        Function batch(text, {"x", "s"});
        // The copy is taken before anything is evaluated, so both start from the same variable
        // values.
        Function single(batch);
        double results[count];
        batch.Evaluate(arguments, results, count);
        for (std::size_t i = 0; i < count; ++i)
            EXPECT_TRUE(SameBits(single(arguments[i]), results[i])) << i;
        // Afterwards the variables hold what the last element left there, just as after the last
        // single call.
        EXPECT_EQ(single.Get("x"), batch.Get("x"));
        EXPECT_EQ(single.Get("s"), batch.Get("s"));
    }

    Function f("x^2");
    double result = kSentinel;
    // With a null array on either side Evaluate returns without writing, so the sentinel survives.
    f.Evaluate(nullptr, &result, 1);
    f.Evaluate(arguments, nullptr, 1);
    EXPECT_EQ(kSentinel, result);
    Function none("1", {});
    // A Function without variables cannot take the argument, so NaN is written to the slot; it is
    // not skipped as for a null array.
    none.Evaluate(arguments, &result, 1);
    EXPECT_TRUE(std::isnan(result));
}

// The calculus procedures move the first variable; it holds its earlier value again
// afterwards, also when a fault cuts the procedure short (the text faults at x = 0).
TEST(FunctionCalculus, FirstVariableIsRestored) {
    // The index 5 is outside the two elements of v, but it is reached only when x is 0; elsewhere
    // the text is x^2 * y.
    Function f("var v[2]; var i := 5; x == 0 ? v[i] : x^2 * y", {"x", "y"});
    // This sets x = 7, the value to be restored, and y = 2, which makes the function 2x^2. Its
    // slope at 3 is 12, and its integral from 2 down to 1 is -(2/3)(8 - 1) = -14/3.
    f(7, 2);
    EXPECT_NEAR(12, f.Derivative(3), 1e-6);
    EXPECT_EQ(7, f.Get("x"));
    EXPECT_TRUE(std::isnan(f.DerivativeSecond(0)));
    EXPECT_EQ(7, f.Get("x"));
    EXPECT_NEAR(-14.0 / 3, f.Integrate(2, 1), 1e-9);
    EXPECT_EQ(7, f.Get("x"));
    EXPECT_TRUE(std::isnan(f.Integrate(0, 1)));
    EXPECT_EQ(7, f.Get("x"));
    EXPECT_EQ(2, f.Get("y"));
    // An ordinary call does keep its argument, even when it faults, so x is 0 here until the next
    // call sets it to 7 and gives 49 * 2 = 98.
    EXPECT_TRUE(std::isnan(f(0)));
    EXPECT_EQ(98, f(7));
}

// The running sum s reveals shared state: a copy takes over s = 5, and from then on a call on one
// object must not move the sum of the other.
TEST(FunctionCopies, StartFromTheValuesAndThenGoTheirOwnWay) {
    Function original("s := s + x; s", {"x", "s"}, {{"k", 2}});
    original(5);
    Function copy(original);
    EXPECT_EQ(original.Text(), copy.Text());
    EXPECT_EQ(original.VariableNames(), copy.VariableNames());
    EXPECT_EQ(5, copy.Get("s"));
    EXPECT_EQ(6, copy(1));
    EXPECT_EQ(6, original(1));
    EXPECT_EQ(7, copy(1));
    EXPECT_EQ(6, original.Get("s"));

    Function assigned("1", {});
    // Assignment replaces text, variables and values together: the target had no variables and now
    // continues from s = 6, so adding 2 gives 8.
    assigned = original;
    EXPECT_EQ("s := s + x; s", assigned.Text());
    EXPECT_EQ(8, assigned(2));
    EXPECT_EQ(6, original.Get("s"));

    Function moved(std::move(assigned));
    EXPECT_EQ(9, moved(1));
    // A moved-from Function fails every call and can be assigned again.
    EXPECT_TRUE(std::isnan(assigned(1))); // NOLINT(bugprone-use-after-move)
    EXPECT_EQ("", assigned.Text());
    EXPECT_TRUE(assigned.VariableNames().empty());
    EXPECT_FALSE(assigned.Set("x", 1));
    EXPECT_TRUE(std::isnan(assigned.Derivative(1)));
    // The value comes from copy, whose s is 7 by now, so adding 1 gives 8.
    assigned = copy;
    EXPECT_EQ(8, assigned(1));
}

// The context pointer is the Function itself, so a callback call leaves its argument in x like any
// other call. A null pointer yields NaN and is not dereferenced.
TEST(FunctionCallback, IsTheCallOnTheFunction) {
    Function f("x^2 + 1");
    EXPECT_EQ(10, Function::Callback(3, &f));
    EXPECT_EQ(3, f.Get("x"));
    EXPECT_TRUE(std::isnan(Function::Callback(3, nullptr)));
}

// CompileError says what Diagnose says for the same text, and where.
TEST(FunctionCompileError, TextsThatDoNotCompile) {
    // Positions count from 1, and 0 means that the error has no place in the text. "1+" fails at
    // 3, one past its last character. Where what is null, only agreement with Diagnose is checked
    // and position is not used.
    const struct {
        const char* text;
        const char* what;
        std::size_t position;
    } cases[] = {
        {"", "ERR001 - Empty expression!", 0},
        {"y+1", "ERR234 - Undefined symbol: 'y' (at position 1)", 1},
        {"1+", "ERR242 - Premature end of expression[1] (at position 3)", 3},
        {"var k; swap(k, pi)", nullptr, 0},
        {"var v[3]; (-v)[0] := 1", nullptr, 0},
    };
    Expression e;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            Function f(c.text, {});
            ADD_FAILURE() << "compiled";
        } catch (const CompileError& error) {
            EXPECT_EQ(e.Diagnose(c.text), error.what());
            if (c.what != nullptr) {
                EXPECT_STREQ(c.what, error.what());
                EXPECT_EQ(c.position, error.Position());
            }
        }
    }
}

TEST(FunctionCompileError, RefusedNames) {
    // This set already holds a one-argument f. The case that adds F works on a copy of it and
    // shows that names collide whatever their letter case, even when the number of arguments
    // differs.
    const auto one = UserFunctions().Add("f", [](double v) { return v; });
    // Two kinds of refusal are kept apart: "refused by the engine" for names that are malformed or
    // reserved, and "already taken" for names that clash with a variable, a constant or another
    // function. The built-in pi counts as taken for a user function.
    const struct {
        std::vector<std::string> variables;
        std::map<std::string, double> constants;
        UserFunctions functions;
        const char* what;
    } cases[] = {
        {{"1a"}, {}, {}, "Variable name refused by the engine: '1a'"},
        {{""}, {}, {}, "Variable name refused by the engine: ''"},
        {{"sin"}, {}, {}, "Variable name refused by the engine: 'sin'"},
        {{"x", "X"}, {}, {}, "Variable name already taken: 'X'"},
        {{"x"}, {{"X", 1}}, {}, "Constant name already taken: 'X'"},
        {{"x"}, {{"while", 1}}, {}, "Constant name refused by the engine: 'while'"},
        {{"x"},
         {},
         UserFunctions().Add("x", [](double v) { return v; }),
         "Function name already taken: 'x'"},
        {{"x"},
         {},
         UserFunctions().Add("pi", [](double v) { return v; }),
         "Function name already taken: 'pi'"},
        {{"x"},
         {},
         UserFunctions(one).Add("F", [](double a, double b) { return a + b; }),
         "Function name already taken: 'F'"},
        {{"x"},
         {},
         UserFunctions().Add("cos", [](double v) { return v; }),
         "Function name refused by the engine: 'cos'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            Function f("1", c.variables, c.constants, c.functions);
            ADD_FAILURE() << "accepted";
        } catch (const CompileError& error) {
            EXPECT_STREQ(c.what, error.what());
            // The text "1" is valid and the fault lies in a name, so there is no position to
            // report.
            EXPECT_EQ(0u, error.Position());
        }
    }
    // A variable called pi displaces the built-in constants, as in the calculus operations.
    Function pi("pi + x", {"pi", "x"});
    EXPECT_EQ(3, pi(1, 2));
    // Not only pi is displaced: epsilon becomes undefined too once a variable is called pi.
    EXPECT_THROW(Function("epsilon", {"pi"}), CompileError);
}

TEST(NamesIn, UnknownNamesLowerCaseSortedOnce) {
    // Built-in constants, functions and locals are left out, so the loop text lists n and t but
    // not i. A dot belongs to a name, as in beta.1.
    const struct {
        const char* text;
        std::vector<std::string> names;
    } cases[] = {
        {"y * X + pi + sin(z) + x", {"x", "y", "z"}},
        {"var a := 1; a + b", {"b"}},
        {"epsilon * inf", {}},
        {"for (var i := 0; i < n; i += 1) { t := t + i }", {"n", "t"}},
        {"Beta.1 + alpha_2", {"alpha_2", "beta.1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.names, NamesIn(c.text));
    }
    for (const char* text : {"", "1+", "x +* y", "sin(x, y)"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(NamesIn(text), CompileError);
    }
    // What NamesIn lists is what a Function needs.
    const std::string text = "k * Y + x";
    // The sorted order decides which argument goes where: k, x, y receive 1, 2, 3, so the result
    // is 1 * 3 + 2 = 5.
    EXPECT_EQ(5, Function(text, NamesIn(text))(1, 2, 3)); // k = 1, x = 2, y = 3
}

TEST(UserFunctions, EveryArityIsCalledWithItsArguments) {
    int calls = 0;
    UserFunctions functions;
    // Only this callable counts its calls, through a reference to the local counter, which
    // therefore has to outlive every Function that calls it.
    functions.Add("one", [&](double a) { return ++calls, a; })
        .Add("two", [](double a, double b) { return a - b; })
        .Add("three", [](double a, double b, double c) { return (a - b) * c; })
        .Add("four", [](double a, double b, double c, double d) { return a * b - c * d; });
    // The weights keep the four results apart. For x = 3 they are 3, 2 * 10, 4 * 100 and (2 - 12)
    // * 1000; swapped arguments would change the last three callables' share.
    Function f("one(x) + two(x, 1) * 10 + three(x, 1, 2) * 100 + four(1, 2, 3, 4) * 1000", {"x"},
               {}, functions);
    Function constant("one(2)", {}, {}, functions);
    EXPECT_EQ(0, calls); // never called while compiling, not even on a constant argument
    EXPECT_EQ(3 + 20 + 400 - 10000, f(3));
    EXPECT_EQ(2, constant());
    // One call came from f and one from constant, whose argument is fixed but whose callable still
    // runs at evaluation.
    EXPECT_EQ(2, calls);
    // Copies share the callables.
    Function copy(f);
    copy(3);
    EXPECT_EQ(3, calls);
    // The number of arguments is checked when the text is compiled, not when it is evaluated.
    EXPECT_THROW(Function("two(x)", {"x"}, {}, functions), CompileError);
}

// An exception from a callable ends that evaluation with NaN and leaves the Function usable.
// std::bad_alloc is the exception to this: it passes through to the caller.
TEST(UserFunctions, ThrowingCallableGivesNaN) {
    UserFunctions functions;
    functions.Add("check", [](double v) {
        if (v < 0)
            throw std::domain_error("negative");
        return v;
    });
    functions.Add("exhaust", [](double) -> double { throw std::bad_alloc(); });
    // A default-constructed callable is accepted, and a text using it compiles; only the call
    // gives NaN.
    functions.Add("empty", UserFunctions::One());
    Function f("check(x) + 1", {"x"}, {}, functions);
    EXPECT_EQ(3, f(2));
    EXPECT_TRUE(std::isnan(f(-1)));
    EXPECT_EQ(3, f(2));
    // The derivative at 0 also samples negative x, where check throws. x must return to the 2 set
    // by the previous call.
    EXPECT_TRUE(std::isnan(f.Derivative(0)));
    EXPECT_EQ(2, f.Get("x"));
    EXPECT_TRUE(std::isnan(Function("empty(x)", {"x"}, {}, functions)(1)));
    Function exhausting("exhaust(x)", {"x"}, {}, functions);
    EXPECT_THROW(exhausting(1), std::bad_alloc);
}

// Untrusted texts: a Function compiles or refuses them, and every later evaluation gives a
// value or NaN, also after an evaluation that faulted.
TEST(FunctionUntrustedText, FaultsAreNaNAndLeaveTheFunctionUsable) {
    // NAN marks the point at which a text faults. In the fourth row q has two elements and p has a
    // hundred, so only two sums are stored: each is 2 + x, giving 4 at 0 and 22 at 9. The last row
    // faults at 0 instead, where its index is -9.
    const struct {
        const char* text;
        double atZero;
        double atNine;
    } cases[] = {
        {"var v[1]; v[x] := 1; v[0] + x", 1, NAN},
        {"var v[3] := {1, 2, 3}; v[x]", 1, NAN},
        {"var s := 'abc'; s[x:x+1] == 'ab' ? 1 : 2", 1, NAN},
        {"var p[100] := [1]; var q[2]; q := 2 * p + x; q[0] + q[1]", 4, 22},
        {"var v[2]; v[x - 9]", NAN, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Function f(c.text);
        // The second round repeats both points after a fault has occurred, so lasting damage from
        // the first round would show.
        for (int round = 0; round < 2; ++round) {
            // NaN has many bit patterns, so any NaN is accepted where one is expected, while
            // ordinary values must match to the bit.
            EXPECT_TRUE(SameBits(c.atZero, f(0)) || (std::isnan(c.atZero) && std::isnan(f(0))));
            EXPECT_TRUE(SameBits(c.atNine, f(9)) || (std::isnan(c.atNine) && std::isnan(f(9))));
        }
        double results[2] = {kSentinel, kSentinel};
        // The order is reversed so that, in the rows faulting at 9, the good element follows the
        // bad one within a single batch.
        const double arguments[2] = {9, 0};
        f.Evaluate(arguments, results, 2);
        EXPECT_EQ(std::isnan(c.atNine), std::isnan(results[0]));
        EXPECT_EQ(std::isnan(c.atZero), std::isnan(results[1]));
    }
    // These must fail on construction, before there is anything to evaluate.
    for (const char* refused : {"var v[2]; swap(v[0], v[])", "const var x", "var k; swap(k, pi)"}) {
        SCOPED_TRACE(refused);
        EXPECT_THROW(Function(refused, {}), CompileError);
    }
}

} // namespace

// SPDX-License-Identifier: MIT
// The engine's reserved names as texts and callers meet them: every reserved word and
// built-in function name is refused as a local in any letter case, and as a caller's
// variable, constant or function as the engine spells it; names that only resemble one are
// taken; the built-in functions are found in any letter case and refused without their
// brackets; the word operators stay operators beside a number, where other names are
// multiplied. Both engine units are reached: doubles (Expression, Function,
// NamesIn) and Jets (the exact derivatives).
#include "Expression.h"
#include "Function.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <string>
#include <vector>

using Varnel::Math::CompileError;
using Varnel::Math::Expression;
using Varnel::Math::Function;
using Varnel::Math::NamesIn;
using Varnel::Math::UserFunctions;

namespace {

// Every name the engine reserves: its keywords and its built-in functions.
const char* const kReserved[] = {
    "abs",    "acos",  "acosh", "and",       "asin",     "asinh",   "assert",   "atan",    "atanh",
    "atan2",  "avg",   "break", "case",      "ceil",     "clamp",   "continue", "const",   "cos",
    "cosh",   "cot",   "csc",   "default",   "deg2grad", "deg2rad", "equal",    "erf",     "erfc",
    "exp",    "expm1", "false", "floor",     "for",      "frac",    "grad2deg", "hypot",   "iclamp",
    "if",     "else",  "ilike", "in",        "inrange",  "like",    "log",      "log10",   "log2",
    "logn",   "log1p", "mand",  "max",       "min",      "mod",     "mor",      "mul",     "ncdf",
    "nand",   "nor",   "not",   "not_equal", "null",     "or",      "pow",      "rad2deg", "repeat",
    "return", "root",  "round", "roundn",    "sec",      "sgn",     "shl",      "shr",     "sin",
    "sinc",   "sinh",  "sqrt",  "sum",       "swap",     "switch",  "tan",      "tanh",    "true",
    "trunc",  "until", "var",   "while",     "xnor",     "xor",
};

// Names one letter off a reserved one, or a reserved one's beginning: none is reserved.
const char* const kFreeNames[] = {
    "si",   "sinx",  "sin_", "asinx", "lo",     "log1",   "log1px", "atan3", "at",
    "tru",  "truex", "nul",  "nulls", "wh",     "whilex", "iff",    "fo",    "forx",
    "var2", "an",    "andy", "o",     "orr",    "xo",     "xorx",   "sw",    "swapx",
    "inn",  "likes", "mo",   "modx",  "su",     "summ",   "s",      "t",     "elsex",
    "cas",  "not_",  "nots", "sqr",   "round2", "mi",     "maxx",   "nand2", "untilx",
};

std::string Upper(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The name as given, in capitals, and with a capital first letter.
std::vector<std::string> Spellings(const std::string& name) {
    std::string first = name;
    first[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(first[0])));
    return {name, Upper(name), first};
}

// A text declares no local of a reserved name, in any letter case.
TEST(ReservedNames, RefusedAsLocalsInAnyCase) {
    for (const char* reserved : kReserved) {
        for (const std::string& name : Spellings(reserved)) {
            SCOPED_TRACE(name);
            double result = -1;
            EXPECT_FALSE(Expression().Compute("var " + name + " := 1; 2", &result));
            EXPECT_EQ(-1, result);
        }
    }
}

// A caller's variable, constant or function is compared with the reserved names letter for
// letter: the engine's own spelling is refused, another letter case is registered.
TEST(ReservedNames, CallersNamesComparedLetterForLetter) {
    const auto identity = [](double v) { return v; };
    for (const char* reserved : kReserved) {
        const std::string name = reserved;
        SCOPED_TRACE(name);
        EXPECT_THROW(Function("1", {name}), CompileError);
        EXPECT_THROW(Function("x", {"x"}, {{name, 2.0}}), CompileError);
        EXPECT_THROW(Function("x", {"x"}, {}, UserFunctions().Add(name, identity)), CompileError);
        for (const std::string& other : {Upper(name), Spellings(name)[2]}) {
            EXPECT_EQ(6, Function("x * 2", {"x", other})(3)) << other;
            EXPECT_EQ(6, Function("x * 2", {"x"}, {{other, 2.0}})(3)) << other;
        }
    }
}

TEST(ReservedNames, ResemblingNamesAreTaken) {
    for (const char* free : kFreeNames) {
        for (const std::string& name : Spellings(free)) {
            SCOPED_TRACE(name);
            Function variable("2 * " + name + " + 1", {name});
            EXPECT_EQ(7, variable(3));
            EXPECT_EQ(2, variable.DerivativeExact(3, 1).value);
            EXPECT_EQ(10, Function(name + " * x", {"x"}, {{name, 5.0}})(2));
            EXPECT_EQ(9, Function(name + "(x)", {"x"}, {},
                                  UserFunctions().Add(name, [](double v) { return v * v; }))(3));
            EXPECT_EQ(6, Expression().Execute("var " + name + " := 3; 2 * " + name));
            EXPECT_EQ(8, Expression().Execute(name + " ^ 3", 2, name));
            EXPECT_EQ(std::vector<std::string>{free}, NamesIn(name + " + 1"));
        }
    }
}

struct Call {
    const char* text; // of x
    double value;     // at x = 2
    double slope;     // the derivative there
};

// Built-in functions in any letter case, on doubles and, through the exact derivatives, on
// Jets.
TEST(ReservedNames, BuiltInFunctionsFoundInAnyCase) {
    const Call calls[] = {
        {"SIN(x - 2)", 0, 1},
        {"Cos(x - 2)", 1, 0},
        {"HYPOT(x + 1, 4)", 5, 0.6},
        {"aTaN2(0, x)", 0, 0},
        {"EXP(x - 2)", 1, 1},
        {"Log(x / 2)", 0, 0.5},
        {"LOG1P(x - 2)", 0, 1},
        {"Sqrt(2 * x)", 2, 0.5},
        {"MAX(x, 1) + Min(x, 5)", 4, 2},
        {"DEG2RAD(x * 90) / pi", 1, 0.5},
        {"ABS(-x) + Pow(x, 2)", 6, 5},
    };
    for (const Call& c : calls) {
        SCOPED_TRACE(c.text);
        EXPECT_NEAR(c.value, Expression().Execute(c.text, 2, "x"), 1e-15);
        Function f(c.text, {"x"});
        EXPECT_NEAR(c.value, f(2), 1e-15);
        const auto slope = f.DerivativeExact(2, 1);
        EXPECT_TRUE(slope.converged);
        EXPECT_NEAR(c.slope, slope.value, 1e-15);
    }
    const char* const others[] = {"NOT_EQUAL(1, 2)", "InRange(0, 1, 2)", "SGN(3)",
                                  "ROUNDN(0.5, 0)"};
    for (const char* text : others)
        EXPECT_EQ(1, Expression().Execute(text)) << text;
}

// A built-in function's name without brackets is neither a variable nor a value.
TEST(ReservedNames, BuiltInFunctionsRefusedWithoutBrackets) {
    const char* const texts[] = {"sin + 1", "SIN + 1",   "x * Hypot",
                                 "ATAN2",   "log10 * 2", "1 + Not_Equal"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        double result = -1;
        EXPECT_FALSE(Expression().Compute(text, &result));
        EXPECT_EQ(-1, result);
        EXPECT_THROW(Function(text, {"x"}), CompileError);
    }
}

struct Case {
    const char* text;
    double value;
};

// After a number the engine multiplies by the name that follows ("2x"), except by the
// reserved words, in any letter case: they stay operators.
TEST(ReservedNames, WordOperatorsBesideNumbers) {
    const Case cases[] = {
        {"1 and 1", 1}, {"1 AND 0", 0},  {"0 Or 1", 1},       {"3 xor 3", 0}, {"1 NAND 1", 0},
        {"0 nor 0", 1}, {"1 Xnor 1", 1}, {"2 and not(0)", 1}, {"x and 1", 1}, {"2x", 4},
        {"3X + 1", 7},  {"2pi / pi", 2}, {"2 x", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.value, Expression().Execute(c.text, 2, "x"));
        EXPECT_EQ(c.value, Function(c.text, {"x"})(2));
    }
    // The same texts on Jets: the value part of an exact derivative's evaluation.
    EXPECT_EQ(2, Function("2x + (1 AND 1)", {"x"}).DerivativeExact(5, 1).value);
    EXPECT_EQ(3, Function("x * (1 xor 0) + 2x", {"x"}).DerivativeExact(5, 1).value);
}

} // namespace

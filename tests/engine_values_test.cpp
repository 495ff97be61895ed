// SPDX-License-Identifier: MIT
// Values the engine makes while it compiles: a decimal literal is the nearest double (as
// strtod reads it, in the C locale), and the optimiser's simplifications of operations
// with a constant 0 or 1 give what the operation itself gives, for every operand, through
// every route a text takes (Expression, Function on the tree and on the fast path, the
// exact derivatives' evaluation on Jets).
#include "Expression.h"
#include "Function.h"

#include "same_bits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

using Varnel::Math::Expression;
using Varnel::Math::Function;

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNan = std::numeric_limits<double>::quiet_NaN();

// strtod in the C locale (the test's), the reference for a literal's value.
double Nearest(const std::string& literal) {
    return std::strtod(literal.c_str(), nullptr);
}

// The same double, with any NaN the same as any other.
::testing::AssertionResult SameValue(double expected, double actual) {
    if (std::isnan(expected) && std::isnan(actual))
        return ::testing::AssertionSuccess();
    return SameBits(expected, actual);
}

// Every route reads the literal as strtod does: Expression, Function on the tree,
// Function's Evaluate (the fast path where the text takes it), and the value part of the
// evaluation on Jets.
void ExpectReadEverywhere(const std::string& literal) {
    SCOPED_TRACE(literal);
    const double nearest = Nearest(literal);
    Expression e;
    double result = 0;
    ASSERT_TRUE(e.Compute(literal, &result)) << e.Diagnose(literal);
    EXPECT_TRUE(SameBits(nearest, result));
    EXPECT_TRUE(SameBits(-nearest, e.Execute("-" + literal)));
    // In an operation with a variable, so that the literal is an operand of a node and
    // not the whole tree.
    Function f(literal + " + x", {"x"});
    const double at = 0;
    EXPECT_TRUE(SameBits(nearest + 0.0, f(at)));
    double out = 0;
    f.Evaluate(&at, &out, 1);
    EXPECT_TRUE(SameBits(nearest + 0.0, out));
    double gradient = 0;
    EXPECT_TRUE(SameBits(nearest + 0.0, f.Gradient(&at, &gradient)));
    EXPECT_EQ(1, gradient);
}

// Literals that the engine's own digit-by-digit reader put one step off the nearest
// double, and the bounds of the range.
TEST(Literals, ReadAsTheNearestDouble) {
    const char* const literals[] = {
        // once misread
        "1.14", "6.674e-11", "1.602176634e-19", "6.62607015e-34", "3.712e-161", "0.201664e-190",
        "123456789012345678901234567890",
        // read right before, and still
        "0.1", "2.675", "9007199254740993", "1e23", "299792458e-9", "6.02214076e23",
        // the ends of the range, subnormals
        "1.7976931348623157e308", "2.2250738585072014e-308", "0.1e-307", "0.00001e-308",
        "123.456e-300",
        // the shapes the lexer accepts
        "5.", ".5", "0005", "5.000", ".5e1", "5.e-1", "5e+0", "5E3", "1e0005"};
    for (const char* literal : literals)
        ExpectReadEverywhere(literal);
}

// Beyond the range a literal is an infinity or 0, as before; the syntax accepted is the
// same, and so is what is refused (an exponent outside +-308 or longer than four digits,
// more than 308 digits after the point, a second point, an exponent without digits).
TEST(Literals, RangeAndSyntaxUnchanged) {
    struct Case {
        std::string text;
        double value; // NaN where the text must not compile
    };
    const Case cases[] = {
        {"10e308", kInf},
        {"1" + std::string(400, '0'), kInf},
        {"1.7976931348623159e308", kInf},
        {"0.000000000000000000001e-308", 0},
        {"1e308", 1e308},
        {"1e-308", 1e-308},
        {"0." + std::string(307, '0') + "1", 1e-308},
        {"1e309", kNan},
        {"1e-309", kNan},
        {"1e00309", kNan},
        {"1e12345", kNan},
        {"0." + std::string(309, '0') + "1", kNan},
        {"1.2.3", kNan},
        {"1e", kNan},
        {"1e+", kNan},
        {"1ee5", kNan},
        {"1e+-5", kNan},
    };
    Expression e;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        double result = -1;
        const bool computed = e.Compute(c.text, &result);
        EXPECT_EQ(!std::isnan(c.value), computed) << e.Diagnose(c.text);
        if (computed) {
            EXPECT_TRUE(SameBits(c.value, result));
        }
    }
}

// Whole numbers in base 16, 2 and 8: a 0, the base's letter in either case, and a letter or
// digit start one, whose digits run as far as a name's would. The value is exact to 2^53
// and the nearest double beyond (halves to even), an infinity beyond the range; a digit
// outside the base, a point or more than 4096 bits are refused. Every route reads them.
TEST(Literals, WholeNumbersInOtherBases) {
    struct Case {
        std::string text;
        double value; // NaN where the text must not compile
    };
    const double two53 = 9007199254740992.0;
    const Case cases[] = {
        {"0x1F", 31},
        {"0X1f", 31},
        {"0xff", 255},
        {"0XFF", 255},
        {"0xAbC", 2748},
        {"0b101", 5},
        {"0B101", 5},
        {"0o17", 15},
        {"0O17", 15},
        {"0x0", 0},
        {"0b0", 0},
        {"0o0", 0},
        {"0x0000000000000000000000001", 1},
        // e is a digit of base 16, not an exponent
        {"0x1e5", 485},
        {"0x1E+5", 35},
        {"0x1fffffffffffff", two53 - 1},
        {"0b" + std::string(53, '1'), two53 - 1},
        {"0x20000000000000", two53},
        {"0x20000000000001", two53}, // a half: to even
        {"0x20000000000002", two53 + 2},
        {"0x20000000000003", two53 + 4}, // a half: to even
        {"0o1000000000000000000", two53 * 2},
        {"0xfffffffffffff800", 18446744073709549568.0},
        {"0xfffffffffffffc00", 18446744073709551616.0},
        {"0x1" + std::string(255, '0'), std::ldexp(1.0, 1020)},
        {"0x" + std::string(256, 'f'), kInf},
        {"0x" + std::string(1024, 'f'), kInf}, // 4096 bits
        {"0x0000" + std::string(1024, 'f'), kInf},
        {"0x1" + std::string(1024, '0'), kNan}, // 4097 bits
        {"0b1" + std::string(4096, '0'), kNan},
        // in operations
        {"-0x10", -16},
        {"2*0x10", 32},
        {"0x10^2", 256},
        {"0b11 + 0o7 + 0xA", 20},
        {"2(0x10)", 32},
        // digits outside the base, a point, a separator
        {"0b2", kNan},
        {"0b12", kNan},
        {"0b1e3", kNan},
        {"0o8", kNan},
        {"0o19", kNan},
        {"0xg", kNan},
        {"0x1g", kNan},
        {"0x1.8", kNan},
        {"0x1_0", kNan},
        {"0x1F.5", kNan},
        // not of these forms: as before
        {"0x", kNan}, // 0 times the unknown name x
        {"00x1", kNan},
        {"'0x1F'[]", 4},
        {"'0x1F' == '0x1F'", 1},
        {"0.5", 0.5},
        {"0e5", 0},
    };
    Expression e;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        double result = -1;
        const bool computed = e.Compute(c.text, &result);
        EXPECT_EQ(!std::isnan(c.value), computed) << e.Diagnose(c.text);
        if (!computed)
            continue;
        EXPECT_TRUE(SameBits(c.value, result));
        if (c.text.find('\'') != std::string::npos)
            continue;
        // As an operand next to a variable: the tree, the fast path and the Jets.
        Function f("(" + c.text + ") + x", {"x"});
        const double at = 0;
        EXPECT_TRUE(SameBits(c.value + 0.0, f(at)));
        double out = 0;
        f.Evaluate(&at, &out, 1);
        EXPECT_TRUE(SameBits(c.value + 0.0, out));
        double gradient = 0;
        EXPECT_TRUE(SameBits(c.value + 0.0, f.Gradient(&at, &gradient)));
        EXPECT_EQ(1, gradient);
    }
}

// A 0 before a name that is not a literal of these forms still multiplies it; a name of
// the forms (x1F, b101) after a 0 is now read as the number.
TEST(Literals, ZeroBeforeANameElsewhere) {
    Function zeroX("0x + 1", {"x"});
    EXPECT_EQ(1, zeroX(5.0));
    Function tenTimes("10x1F", {"x1F"});
    EXPECT_EQ(20, tenTimes(2.0));
    Function hex("0xa + xa", {"xa"});
    EXPECT_EQ(11, hex(1.0));
}

// Generated literals of the shapes that were misread (four digits and an exponent, long
// mantissas, large and small exponents, long fractions of small numbers) against strtod.
std::vector<std::string> GeneratedLiterals(std::size_t count) {
    std::mt19937_64 random(20261219);
    std::vector<std::string> literals;
    literals.reserve(count);
    char text[96];
    for (std::size_t i = 0; i < count; ++i) {
        switch (i % 4) {
        case 0:
            std::snprintf(text, sizeof text, "%d.%03de%d", static_cast<int>(1 + random() % 9),
                          static_cast<int>(random() % 1000),
                          static_cast<int>(random() % 617) - 308);
            break;
        case 1: {
            std::string digits;
            const std::size_t n = 10 + random() % 25;
            for (std::size_t k = 0; k < n; ++k)
                digits += static_cast<char>('0' + random() % 10);
            digits.insert(1 + random() % (n - 1), ".");
            std::snprintf(text, sizeof text, "%s", digits.c_str());
            break;
        }
        case 2:
            std::snprintf(text, sizeof text, "%llue%d",
                          static_cast<unsigned long long>(random() % 100000000000000000ULL),
                          static_cast<int>(random() % 600) - 300);
            break;
        default:
            std::snprintf(text, sizeof text, "0.%06llue-%d",
                          static_cast<unsigned long long>(random() % 1000000),
                          static_cast<int>(random() % 309));
        }
        literals.push_back(text);
    }
    return literals;
}

TEST(Literals, GeneratedSweepMatchesStrtod) {
    const std::vector<std::string> literals = GeneratedLiterals(100000);
    Expression e;
    std::size_t misread = 0;
    for (const std::string& literal : literals) {
        double result = 0;
        if (!e.Compute(literal, &result) || !SameBits(Nearest(literal), result)) {
            ++misread;
            ADD_FAILURE() << literal << " " << e.Diagnose(literal);
            if (misread > 10)
                break;
        }
    }
    // The same literals through a Function of x (the literal an operand of the tree, on
    // the fast path and on the tree) and through the evaluation on Jets, in one text each
    // of many literals, so that the sweep compiles a few hundred texts, not 100,000.
    const std::size_t perText = 250;
    for (std::size_t first = 0; first < literals.size(); first += perText) {
        std::string text = "var v[" + std::to_string(perText) + "] := {";
        for (std::size_t i = first; i < first + perText; ++i)
            text += (i == first ? "" : ",") + literals[i];
        text += "}; v[x]";
        Function f(text, {"x"});
        for (std::size_t i = first; i < first + perText; i += 7) {
            const double at = static_cast<double>(i - first);
            const double nearest = Nearest(literals[i]);
            EXPECT_TRUE(SameBits(nearest, f(at))) << literals[i];
        }
        // A literal as the operand of an operation with x: the fast path's program and
        // the evaluation on Jets.
        for (std::size_t i = first; i < first + 8; ++i) {
            Function g(literals[i] + " * x", {"x"});
            const double at = 1;
            double out = 0;
            g.Evaluate(&at, &out, 1);
            EXPECT_TRUE(SameBits(Nearest(literals[i]), out)) << literals[i];
            double gradient = 0;
            EXPECT_TRUE(SameBits(Nearest(literals[i]), g.Gradient(&at, &gradient))) << literals[i];
        }
    }
}

// An operation with a constant 0 or 1, in each shape the optimiser simplifies (the other
// operand a variable, another operation, an operation with a constant of its own), gives
// the operation's IEEE value for every operand: 0 * inf is NaN, 4 / 0 is inf, -0 + 0 is 0.
struct Shape {
    const char* text;
    std::function<double(double)> value;
};

const std::vector<Shape>& Shapes() {
    // (x - 0) is x for every x, but an operation node, not the variable.
    static const std::vector<Shape> shapes = {
        {"x / 0", [](double v) { return v / 0.0; }},
        {"0 * x", [](double v) { return 0.0 * v; }},
        {"x * 0", [](double v) { return v * 0.0; }},
        {"0 / x", [](double v) { return 0.0 / v; }},
        {"x + 0", [](double v) { return v + 0.0; }},
        {"0 + x", [](double v) { return 0.0 + v; }},
        {"1 * x", [](double v) { return 1.0 * v; }},
        {"x * 1", [](double v) { return v * 1.0; }},
        {"x / 1", [](double v) { return v / 1.0; }},
        {"x - 0", [](double v) { return v - 0.0; }},
        {"(x - 0) / 0", [](double v) { return v / 0.0; }},
        {"0 * (x - 0)", [](double v) { return 0.0 * v; }},
        {"(x - 0) * 0", [](double v) { return v * 0.0; }},
        {"0 / (x - 0)", [](double v) { return 0.0 / v; }},
        {"(x - 0) + 0", [](double v) { return v + 0.0; }},
        {"0 + (x - 0)", [](double v) { return 0.0 + v; }},
        {"0 * (2 * x)", [](double v) { return 0.0 * (2.0 * v); }},
        {"(2 * x) * 0", [](double v) { return (2.0 * v) * 0.0; }},
        {"(x * 2) * 0", [](double v) { return (v * 2.0) * 0.0; }},
        {"(2 / x) * 0", [](double v) { return (2.0 / v) * 0.0; }},
        {"0 / (2 * x)", [](double v) { return 0.0 / (2.0 * v); }},
        {"(2 + x) / 0", [](double v) { return (2.0 + v) / 0.0; }},
        {"0 * (2 * (x - 0))", [](double v) { return 0.0 * (2.0 * v); }},
        {"(2 * (x - 0)) * 0", [](double v) { return (2.0 * v) * 0.0; }},
        {"(2 * (x - 0)) / 0", [](double v) { return (2.0 * v) / 0.0; }},
        {"0 / (2 / (x - 0))", [](double v) { return 0.0 / (2.0 / v); }},
        {"(2 + (x - 0)) + 0", [](double v) { return (2.0 + v) + 0.0; }},
        {"((x - 0) * 2) * 0", [](double v) { return (v * 2.0) * 0.0; }},
        {"0 * ((x - 0) / 2)", [](double v) { return 0.0 * (v / 2.0); }},
        {"((x - 0) + 2) / 0", [](double v) { return (v + 2.0) / 0.0; }},
        {"(x * x) * (x * 0)", [](double v) { return (v * v) * (v * 0.0); }},
        {"(2 * x) * (0 * x)", [](double v) { return (2.0 * v) * (0.0 * v); }},
        {"(x / 2) / (x * 0)", [](double v) { return (v / 2.0) / (v * 0.0); }},
        {"(0 * x) + (x * 2)", [](double v) { return (0.0 * v) + (v * 2.0); }},
        {"1 * (x - 0)", [](double v) { return 1.0 * v; }},
        {"(x - 0) * 1", [](double v) { return v * 1.0; }},
        {"(2 * (x - 0)) / 1", [](double v) { return (2.0 * v) / 1.0; }},
    };
    return shapes;
}

// A literal of the finite, non-negative v that the engine reads back as v: 17 digits, and
// below 1e-300 a fraction that keeps the exponent in the engine's range (-308 to 308).
std::string Literal(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.16e", v);
    const std::string written = text;
    const std::size_t e = written.find('e');
    const int exponent = std::atoi(written.c_str() + e + 1);
    if (exponent >= -300)
        return written;
    const std::string digits = written.substr(0, 1) + written.substr(2, e - 2);
    return "0." + std::string(static_cast<std::size_t>(-300 - exponent - 1), '0') + digits +
           "e-300";
}

// The text with each x in it replaced by name.
std::string ReplaceX(std::string text, const std::string& name) {
    for (std::size_t at = text.find('x'); at != std::string::npos;
         at = text.find('x', at + name.size()))
        text.replace(at, 1, name);
    return text;
}

// With 1e308 and 1e-310 an inner operation overflows (2 * x, 2 / x), which a 0 regrouped
// with the inner constant would hide.
const double kOperands[] = {0.0, -0.0, 1.0, -1.0, kInf, -kInf, kNan, 2.5, 1e308, -1e308, 1e-310};

TEST(ZeroOperands, EveryRouteGivesTheOperationsValue) {
    for (const Shape& shape : Shapes()) {
        SCOPED_TRACE(shape.text);
        Expression e;
        Function tree(shape.text, {"x"});
        Function::ForceEngine(true);
        Function engine(shape.text, {"x"});
        Function::ForceEngine(false);
        std::vector<double> points(std::begin(kOperands), std::end(kOperands));
        std::vector<double> fast(points.size()), engineOnly(points.size());
        tree.Evaluate(points.data(), fast.data(), points.size());
        engine.Evaluate(points.data(), engineOnly.data(), points.size());
        for (std::size_t i = 0; i < points.size(); ++i) {
            const double v = points[i];
            SCOPED_TRACE(v);
            const double expected = shape.value(v);
            double result = 0;
            ASSERT_TRUE(e.Compute(shape.text, v, &result)) << e.Diagnose(shape.text);
            EXPECT_TRUE(SameValue(expected, result));
            EXPECT_TRUE(SameValue(expected, e.Execute(shape.text, v, "x")));
            EXPECT_TRUE(SameValue(expected, e.Execute(shape.text, {{"x", v}})));
            EXPECT_TRUE(SameValue(expected, tree(v)));
            EXPECT_TRUE(SameValue(expected, fast[i]));
            EXPECT_TRUE(SameValue(expected, engineOnly[i]));
            // The value on Jets; Gradient gives NaN also where the derivative is not
            // finite (2 / x at 0), and the exact derivative then says so.
            double gradient = 0;
            const double jet = tree.Gradient(&v, &gradient);
            if (std::isnan(jet) && !std::isnan(expected)) {
                EXPECT_FALSE(tree.DerivativeExact(v).converged) << jet;
            } else {
                EXPECT_TRUE(SameValue(expected, jet));
            }
            // The text's own variable, assigned where the optimiser cannot see its value.
            const std::string assigned = "var q := " + std::string(std::signbit(v) ? "-" : "") +
                                         (std::isnan(v)   ? "(0/0)"
                                          : std::isinf(v) ? "(1/0)"
                                                          : Literal(std::fabs(v))) +
                                         "; " + ReplaceX(shape.text, "q");
            ASSERT_TRUE(e.Compute(assigned, &result)) << assigned << ": " << e.Diagnose(assigned);
            EXPECT_TRUE(SameValue(expected, result)) << assigned;
        }
    }
}

// An operand that is dropped no longer loses its side effects: it is evaluated.
TEST(ZeroOperands, OperandIsEvaluated) {
    const char* const texts[] = {"var a := 1; 0 * (a := 5); a", "var a := 1; (a := 5) * 0; a",
                                 "var a := 1; 0 / (a := 5); a", "var a := 1; (a := 5) / 0; a"};
    Expression e;
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        double result = 0;
        ASSERT_TRUE(e.Compute(text, &result)) << e.Diagnose(text);
        EXPECT_EQ(5, result);
    }
}

} // namespace

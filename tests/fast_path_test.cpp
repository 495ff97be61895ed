// SPDX-License-Identifier: MIT
// The fast path against the engine: every text is compiled twice, once as usual and once
// with the engine forced, and Evaluate and Integrate must give the engine's bits at every
// point. NaN is compared as NaN in the sweeps: which of two NaN operands an operation
// passes on may differ between the scalar and the vector instructions; NaNsCarryTheEnginesSign
// compares the bits of NaN where no such pair meets.
#include "Function.h"
#include "Limits.h"

#include "../fuzz/corpus_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Varnel::Math::CompileError;
using Varnel::Math::Function;

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The values every text is evaluated at, in x and in y.
const std::vector<double>& Points() {
    static const std::vector<double> points = {0.0,      -0.0,
                                               1.0,      -1.0,
                                               0.5,      2.0,
                                               3.75,     -2.5,
                                               7.0,      1e300,
                                               -1e300,   1e-300,
                                               -1e-300,  5e-324,
                                               -5e-324,  kInf,
                                               -kInf,    kNaN,
                                               -kNaN,    1e15 + 0.5,
                                               0.1,      3.141592653589793,
                                               100.0,    -100.0,
                                               60.0,     1e-8,
                                               0.9999999};
    return points;
}

std::uint64_t Bits(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

bool SameBits(double expected, double actual) {
    if (std::isnan(expected) || std::isnan(actual))
        return std::isnan(expected) && std::isnan(actual);
    return Bits(expected) == Bits(actual);
}

::testing::AssertionResult Same(double engine, double fast, double x, double y) {
    if (SameBits(engine, fast))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "at x=" << x << " y=" << y << ": engine " << engine << " (0x" << std::hex
           << Bits(engine) << "), fast path " << fast << " (0x" << Bits(fast) << ")";
}

// A Function of x and y compiled on the engine alone.
struct EngineOnly {
    explicit EngineOnly(bool on) { Function::ForceEngine(on); }
    ~EngineOnly() { Function::ForceEngine(false); }
};

// Compiles the text both ways; returns false (having checked that both refuse it) when it
// does not compile.
bool CompileBoth(const std::string& text, std::unique_ptr<Function>& fast,
                 std::unique_ptr<Function>& engine) {
    bool fastRefused = false;
    bool engineRefused = false;
    try {
        fast = std::make_unique<Function>(text, std::vector<std::string>{"x", "y"});
    } catch (const CompileError&) {
        fastRefused = true;
    }
    {
        EngineOnly only(true);
        try {
            engine = std::make_unique<Function>(text, std::vector<std::string>{"x", "y"});
        } catch (const CompileError&) {
            engineRefused = true;
        }
    }
    EXPECT_EQ(fastRefused, engineRefused) << text;
    if (engine) {
        EXPECT_FALSE(engine->FastPath()) << text;
    }
    return !fastRefused && !engineRefused;
}

// Every point in x and y through operator(), and every x through Evaluate for each y.
void Compare(const std::string& text, Function& fast, Function& engine) {
    SCOPED_TRACE(text);
    const std::vector<double>& points = Points();
    std::vector<double> results(points.size());
    for (double y : points) {
        for (double x : points)
            ASSERT_TRUE(Same(engine(x, y), fast(x, y), x, y));
        // Evaluate sets only x; y keeps what the last call left there.
        fast.Set("y", y);
        fast.Evaluate(points.data(), results.data(), points.size());
        for (std::size_t i = 0; i < points.size(); ++i)
            ASSERT_TRUE(Same(engine(points[i], y), results[i], points[i], y)) << " (Evaluate)";
        // Evaluate leaves the last point in x, as the engine's loop does.
        EXPECT_TRUE(SameBits(points.back(), fast.Get("x")));
    }
}

TEST(FastPath, EveryCorpusTextGivesTheEnginesBits) {
    char program[] = "fast_path_test";
    char corpus[] = VARNEL_FUZZ_CORPUS;
    char* arguments[] = {program, corpus};
    std::size_t compiled = 0;
    std::size_t fastTexts = 0;
    for (const auto& file : CorpusFiles(2, arguments)) {
        const std::string text = CorpusText(file);
        std::unique_ptr<Function> fast;
        std::unique_ptr<Function> engine;
        if (!CompileBoth(text, fast, engine))
            continue;
        ++compiled;
        if (!fast->FastPath())
            continue;
        ++fastTexts;
        Compare(text, *fast, *engine);
        if (HasFatalFailure())
            return;
    }
    // The corpus is mostly the engine's harder corners (assignments, vectors, strings,
    // loops), which stay on the engine; the floors are what was measured (166 compile, 14
    // take the fast path), so that a lost translation or seed shows.
    EXPECT_GE(compiled, 166u);
    EXPECT_GE(fastTexts, 14u);
}

// The kinds of expressions the engine's own benchmark and tests use, and the benchmark
// texts of this library.
TEST(FastPath, EngineBenchmarkTextsGiveTheEnginesBits) {
    const char* const texts[] = {
        "(y + x)",
        "2 * (y + x)",
        "(2 * y + 2 * x)",
        "((1.23 * x^2) / y) - 123.123",
        "(y + x / y) * (x - y / x)",
        "x / ((x + y) + (x - y)) / y",
        "1 - ((x * y) + (y / x)) - 3",
        "(5.5 + x) + (2 * x - 2 / 3 * y) * (x / 3 + y / 4) + (y + 7.7)",
        "1.1x^1 + 2.2y^2 - 3.3x^3 + 4.4y^15 - 5.5x^23 + 6.6y^55",
        "sin(2 * x) + cos(pi / y)",
        "1 - sin(2 * x) + cos(pi / y)",
        "sqrt(111.111 - sin(2 * x) + cos(pi / y) / 333.333)",
        "(x^2 / sin(2 * pi / y)) - x / 2",
        "x + (cos(y - sin(2 / x * pi)) - sin(x - cos(2 * y / pi))) - y",
        "x^2",
        "sin(x)*exp(-x/3)+sqrt(x+1)",
        "sin(x)+cos(x)+tan(x)+exp(x)+log(x+2)+sqrt(x+1)+abs(x)+atan(x)+sinh(x)+cosh(x)",
        // One text across two lines: the parentheses mark the joined literals as intended.
        ("1+2*x+3*x^2+4*x^3+5*x^4+6*x^5+7*x^6+8*x^7+9*x^8+10*x^9+11*x^10+12*x^11+13*x^12+"
         "14*x^13+15*x^14+16*x^15+17*x^16+18*x^17+19*x^18+20*x^19+21*x^20"),
        "x^-3 + y^-60 + (x+y)^-7 + (x*y)^13",
        "x == y",
        "x = y",
        "x != y",
        "x < y and y < 3",
        "x or y",
        "not(x) xor y",
        "x nand y",
        "x nor y",
        "x xnor y",
        "x % y",
        "(x + 1) % (y - 1)",
        "atan2(x, y) + hypot(x, y) + min(x, y) - max(x, y) + logn(x, 3) + root(x, 3)",
        "roundn(x, 2) + equal(x, y)",
        "expm1(x) + log1p(y) + erf(x) + erfc(y) + ncdf(x) + sinc(y) + frac(x) + trunc(y)",
        "sgn(x) * sec(y) + csc(y) + cot(x)",
        "-x + +y - -(x * y)",
        "2 + 3 * 4 - x",
        // Shapes the engine folds into nodes of three or four variables and constants,
        // and into unary functions of two variables.
        "x^2 + 1",
        "x*y - 1/(x+2)",
        "(x + y) / 3",
        "2 * x - y",
        "x / (y * 7)",
        "(x + y) * (x - y)",
        "x * y + x / y",
        "(x - 2) * (y + 3)",
        "x + y * (x - 1.5)",
        "(x + 1) / (y - 1) * x",
        "sin(x) + cos(y)",
        "exp(x) * log(y)",
        "abs(x) - sqrt(y)",
        "3 * x^3 - 2 * x^2 * y + y - 5",
        "x * y * x / y",
        "((x * y) * 2) / x",
        "x - (y - (x - 1))",
        // Conditionals, functions of many arguments, sequences, short-circuit logic.
        "if (x > 0) x; else -x;",
        "x > y ? x * 2 : y - 1",
        "if (x < 1) y + 1",
        "min(x, y, 3) + max(x + 1, y, x * y, 2, 7, 9)",
        "sum(x, y, 2) * avg(x, y) - mul(x, y, 3)",
        "mand(x, y, 1) + mor(x, 0, y)",
        "min(x, y) + max(x, y, x + y)",
        "x + 1; y * 2",
        "(x < 1) & (y > 2)",
        "(x < 1) | (y > 2)",
    };
    for (const char* text : texts) {
        std::unique_ptr<Function> fast;
        std::unique_ptr<Function> engine;
        ASSERT_TRUE(CompileBoth(text, fast, engine)) << text;
        Compare(text, *fast, *engine);
        if (HasFatalFailure())
            return;
    }
}

// Random trees over the operators and functions the fast path translates, seeded.
class TextGenerator {
public:
    explicit TextGenerator(std::uint32_t seed) : random_(seed) {}

    std::string Text(int depth) {
        const int choice = Pick(depth <= 0 ? 4 : 12);
        switch (choice) {
        case 0:
        case 1:
            return Pick(2) ? "x" : "y";
        case 2:
            return Number();
        case 3:
            return "pi";
        case 4:
        case 5:
        case 6:
            return "(" + Text(depth - 1) + " " + Binary() + " " + Text(depth - 1) + ")";
        case 7:
            return Unary() + "(" + Text(depth - 1) + ")";
        case 8:
            return "(" + Text(depth - 1) + ")^" + std::to_string(Pick(121) - 60);
        case 9:
            return (Pick(2) ? "x^" : "y^") + std::to_string(Pick(121) - 60);
        case 10:
            return Two() + "(" + Text(depth - 1) + ", " + Text(depth - 1) + ")";
        default:
            return (Pick(2) ? "-" : "") + Text(depth - 1) + " " + Binary() + " " + Number();
        }
    }

private:
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

    std::string Number() {
        static const char* const numbers[] = {"0",    "1",     "2",    "3",  "0.5", "1.5",
                                              "1e-3", "1e300", "7.25", "10", "0.1", "123.456"};
        return numbers[Pick(static_cast<int>(std::size(numbers)))];
    }

    std::string Binary() {
        static const char* const operators[] = {
            "+",  "-",   "*",  "/",   "%",    "^",   "<",    "<=", ">", ">=", "==",
            "!=", "and", "or", "xor", "nand", "nor", "xnor", "+",  "-", "*",  "/"};
        return operators[Pick(static_cast<int>(std::size(operators)))];
    }

    std::string Unary() {
        static const char* const functions[] = {
            "sin",   "cos",   "tan",  "exp",  "log",  "log10", "log2",  "sqrt",  "abs",   "acos",
            "asin",  "atan",  "sinh", "cosh", "tanh", "asinh", "acosh", "atanh", "ceil",  "floor",
            "round", "trunc", "frac", "sgn",  "erf",  "erfc",  "ncdf",  "expm1", "log1p", "sinc",
            "sec",   "csc",   "cot",  "d2r",  "r2d",  "d2g",   "g2d",   "not",   "-"};
        return functions[Pick(static_cast<int>(std::size(functions)))];
    }

    std::string Two() {
        static const char* const functions[] = {"atan2", "hypot", "min",    "max",
                                                "logn",  "root",  "roundn", "equal"};
        return functions[Pick(static_cast<int>(std::size(functions)))];
    }

    std::mt19937 random_;
};

TEST(FastPath, GeneratedTextsGiveTheEnginesBits) {
    TextGenerator generator(20261220);
    std::size_t fastTexts = 0;
    for (int i = 0; i < 1500; ++i) {
        const std::string text = generator.Text(1 + i % 5);
        std::unique_ptr<Function> fast;
        std::unique_ptr<Function> engine;
        if (!CompileBoth(text, fast, engine))
            continue;
        if (fast->FastPath())
            ++fastTexts;
        Compare(text, *fast, *engine);
        if (HasFatalFailure())
            return;
    }
    // Every generated operator and function is one the fast path translates; the texts
    // left out compile to a constant or a bare variable, or not at all. 773 took it when
    // measured with libstdc++ (another library's distributions draw other texts).
    EXPECT_GT(fastTexts, 700u);
}

// Plain arithmetic of numbers, variables and the engine's functions runs on the fast path,
// whatever node the engine's optimiser made of it; among them the benchmark's texts.
TEST(FastPath, ArithmeticTextsTakeIt) {
    const char* const texts[] = {
        "x^2",
        "sin(x)*exp(-x/3)+sqrt(x+1)",
        "sin(x)+cos(x)+tan(x)+exp(-x)+sqrt(x+1)+abs(x-1)+atan(x)+sinh(x)+cosh(x)+tanh(x)",
        // One text across two lines: the parentheses mark the joined literals as intended.
        ("1+2*x+3*x^2+4*x^3+5*x^4+6*x^5+7*x^6+8*x^7+9*x^8+10*x^9+11*x^10+12*x^11+13*x^12+"
         "14*x^13+15*x^14+16*x^15+17*x^16+18*x^17+19*x^18+20*x^19+21*x^20"),
        "x^2 + 1",
        "x*y - 1/(x+2)",
        "(x + y) / 3",
        "(x + y) * (x - y)",
        "x * y + x / y",
        "sin(x) + cos(y)",
        "3 * x^3 - 2 * x^2 * y + y - 5",
        "atan2(x, y) + hypot(x, y) - min(x, y) * max(x, 2)",
        "x < y and y < 3",
        // A constant on either side of an operation whose operands do not commute, with a
        // variable and with a subexpression: the kernel reads the constant from its
        // instruction and must keep it on its side.
        "3 - x",
        "x - 3",
        "3 / x",
        "x / 3",
        "2 ^ x",
        "x ^ 2.5",
        "3 % x",
        "x % 3",
        "3 < x",
        "x < 3",
        "-0.0 - x",
        "x - 1e-300",
        "3 - (x * y)",
        "(x * y) - 3",
        "7 / (x + y)",
        "(x + y) / 7",
        "1.5 ^ (x - y)",
        "(x - y) ^ 1.5",
        "2 >= (x + y)",
        "(x + y) >= 2",
        "5 % (x * y)",
        "(x * y) % 5",
    };
    for (const char* text : texts) {
        std::unique_ptr<Function> fast;
        std::unique_ptr<Function> engine;
        ASSERT_TRUE(CompileBoth(text, fast, engine)) << text;
        EXPECT_TRUE(fast->FastPath()) << text;
        Compare(text, *fast, *engine);
        if (HasFatalFailure())
            return;
    }
}

TEST(FastPath, IntegrateGivesTheEnginesBits) {
    const char* const texts[] = {"x^2", "sin(x)*exp(-x/3)+sqrt(x+1)", "x*y - 1/(x+2)"};
    const double bounds[][2] = {{0, 1}, {1, 0}, {-2.5, 3.75}, {0, 0}, {1e-3, 1e3}};
    for (const char* text : texts) {
        std::unique_ptr<Function> fast;
        std::unique_ptr<Function> engine;
        ASSERT_TRUE(CompileBoth(text, fast, engine));
        ASSERT_TRUE(fast->FastPath()) << text;
        fast->Set("y", 1.5);
        engine->Set("y", 1.5);
        for (const auto& b : bounds) {
            SCOPED_TRACE(text);
            EXPECT_TRUE(
                Same(engine->Integrate(b[0], b[1]), fast->Integrate(b[0], b[1]), b[0], b[1]));
            EXPECT_EQ(0.0, fast->Get("x")) << "the variable is put back";
        }
    }
    // With a time limit the engine's integration checks the deadline at every interval
    // and the fast path at every block; the sum is the same.
    Varnel::Math::Limits limits;
    limits.seconds = 600;
    Function limited("x^2", {"x"}, {}, {}, limits);
    Function unlimited("x^2", {"x"});
    ASSERT_TRUE(limited.FastPath());
    EXPECT_EQ(Bits(unlimited.Integrate(0, 2)), Bits(limited.Integrate(0, 2)));
}

// The engine reads each argument just before it writes that point's result, so with the
// results k points after the arguments, point k + i reads the result of point i; with the
// results before or over the arguments, no argument is written before it is read. The
// whole buffer and the variable left in x must be the engine's, for offsets within a block
// and across blocks of the program.
TEST(FastPath, OverlappingArraysGiveTheEnginesValues) {
    const char* const texts[] = {"x * 0.5 + 1", "sin(x) + x^2 / 7 - 0.25"};
    const long offsets[] = {-600, -256, -255, -3, -1, 0, 1, 2, 7, 255, 256, 257, 600, 999};
    constexpr std::size_t kCount = 1000;
    constexpr std::size_t kArguments = 700;
    for (const char* text : texts) {
        std::unique_ptr<Function> fast;
        std::unique_ptr<Function> engine;
        ASSERT_TRUE(CompileBoth(text, fast, engine));
        ASSERT_TRUE(fast->FastPath()) << text;
        for (const long offset : offsets) {
            SCOPED_TRACE(std::string(text) + ", results at arguments + " + std::to_string(offset));
            std::vector<double> buffers[2];
            for (std::vector<double>& buffer : buffers) {
                buffer.resize(kArguments + 999 + kCount);
                for (std::size_t i = 0; i < buffer.size(); ++i)
                    buffer[i] = 0.001 * static_cast<double>(i) - 0.3;
            }
            Function* const functions[2] = {engine.get(), fast.get()};
            for (int k = 0; k < 2; ++k)
                functions[k]->Evaluate(buffers[k].data() + kArguments,
                                       buffers[k].data() + kArguments + offset, kCount);
            for (std::size_t i = 0; i < buffers[0].size(); ++i)
                ASSERT_TRUE(SameBits(buffers[0][i], buffers[1][i]) && !std::isnan(buffers[0][i]))
                    << "at " << i << ": engine " << buffers[0][i] << ", fast path "
                    << buffers[1][i];
            EXPECT_EQ(Bits(engine->Get("x")), Bits(fast->Get("x")));
        }
    }
}

// The sign of NaN. The paths give the same bits wherever no operation meets two NaNs
// of different bits: a NaN argument passed on through any operation, and the NaN an
// operation makes of numbers (0/0, inf - inf, sqrt(-1)), negated, taken the absolute value
// of, chosen by min, max or a conditional. Where two NaNs of different signs meet in one
// operation, which one it passes on depends on the instructions the compiler chose
// (Function.h says so); the value is NaN on both paths.
TEST(FastPath, NaNsCarryTheEnginesSign) {
    const char* const sameBits[] = {
        // A NaN argument through one operation after another.
        "-x", "abs(x)", "x + 1", "1 - x", "2 * x", "x / 3", "3 / x", "x ^ 2", "x ^ 0.5",
        "min(x, 1)", "max(1, x)", "min(x, y, 2)", "x > 0 ? x : -x", "sin(x) * y", "hypot(x, 3)",
        "x % 2", "2 % x", "-(x * y)", "abs(-x) + y", "(x + y) * 2", "sgn(x)", "atan2(x, y)",
        // A NaN made of numbers, alone or meeting only itself.
        "0/0", "-(0/0)", "inf - inf", "sqrt(-1)", "-sqrt(-1)", "abs(0/0)", "-abs(0/0)", "x / 0",
        "-(x / 0)", "sqrt(x)", "-sqrt(x)", "abs(sqrt(x))", "log(x) - 1", "acos(x * 2)",
        "min(sqrt(x), y)", "max(y, -sqrt(x))", "x < 0 ? sqrt(x) : -(0/0)", "x * inf * 0",
        "-(x * 0 * inf) + y", "if (x > 1) -sqrt(-x); else abs(0/0) * y", "(x < 0) ? -(0/0) : y"};
    const char* const bothNaN[] = {"x * -(0/0)", "-(0/0) * x", "sin(-(0/0)) + x", "frac(inf) + y",
                                   "x + max(-(0/0), x)"};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> xs = Points();
    std::vector<double> ys;
    for (double v : Points())
        if (!std::isnan(v))
            ys.push_back(v);
    std::vector<double> results(xs.size());
    for (const char* text : sameBits) {
        SCOPED_TRACE(text);
        std::unique_ptr<Function> fast;
        std::unique_ptr<Function> engine;
        ASSERT_TRUE(CompileBoth(text, fast, engine));
        for (double y : ys) {
            fast->Set("y", y);
            fast->Evaluate(xs.data(), results.data(), xs.size());
            for (std::size_t i = 0; i < xs.size(); ++i) {
                const double expected = (*engine)(xs[i], y);
                ASSERT_EQ(Bits(expected), Bits(results[i]))
                    << "at x=" << xs[i] << " (0x" << std::hex << Bits(xs[i]) << ") y=" << y;
                ASSERT_EQ(Bits(expected), Bits((*fast)(xs[i], y)));
            }
        }
    }
    for (const char* text : bothNaN) {
        SCOPED_TRACE(text);
        std::unique_ptr<Function> fast;
        std::unique_ptr<Function> engine;
        ASSERT_TRUE(CompileBoth(text, fast, engine));
        ASSERT_TRUE(fast->FastPath());
        const double in[] = {-nan, nan};
        double out[2];
        fast->Set("y", nan);
        fast->Evaluate(in, out, 2);
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(std::isnan((*engine)(in[i], nan)));
            EXPECT_TRUE(std::isnan(out[i]));
        }
    }
}

TEST(FastPath, EvaluateHonoursCancellation) {
    Varnel::Math::Cancellation cancellation;
    Varnel::Math::Limits limits;
    limits.cancellation = &cancellation;
    Function f("x^2 + 1", {"x"}, {}, {}, limits);
    ASSERT_TRUE(f.FastPath());
    std::vector<double> x(1000, 3.0);
    std::vector<double> y(1000, 0.0);
    f.Evaluate(x.data(), y.data(), x.size());
    EXPECT_EQ(10.0, y.front());
    EXPECT_EQ(10.0, y.back());
    cancellation.Cancel();
    f.Evaluate(x.data(), y.data(), x.size());
    for (double v : y)
        ASSERT_TRUE(std::isnan(v));
    EXPECT_TRUE(std::isnan(f(2.0)));
    EXPECT_TRUE(std::isnan(f.Integrate(0, 1)));
}

TEST(FastPath, TextsOutsideItRunOnTheEngine) {
    const char* const texts[] = {"x",                 // a bare variable
                                 "var z := x; z + 1", // an assignment
                                 "for (var i := 0; i < 3; i += 1) { x += 1 }; x",
                                 "'abc' == 'abc'",                    // strings
                                 "var v[3] := {1, 2, 3}; sum(v) * x", // vectors
                                 "return [x]"};
    for (const char* text : texts) {
        Function f(text, {"x"});
        EXPECT_FALSE(f.FastPath()) << text;
    }
    Function copy = Function("x^2 + 1", {"x"});
    EXPECT_TRUE(copy.FastPath());
    Function moved = std::move(copy);
    EXPECT_TRUE(moved.FastPath());
    EXPECT_FALSE(copy.FastPath()); // NOLINT: moved from on purpose
    EXPECT_EQ(5.0, moved(2.0));
}

} // namespace

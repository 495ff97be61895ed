// SPDX-License-Identifier: MIT
// varnel-calc as a user runs it: standard output byte for byte, standard error, status.
#include "run_program.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

Outcome RunCalc(const std::vector<std::string>& args, bool withName = true) {
    return RunProgram(VARNEL_CALC, args, withName);
}

TEST(Program, WorkedExamples) {
    const struct {
        const char* argument;
        const char* printed;
    } cases[] = {
        {"3", "3"},
        {"1/3", "0.33333333333333331483"},
        {"0.1+0.2", "0.30000000000000004441"},
        {"123456.789", "123456.78900000000431"},
        {"pi", "3.141592653589793116"},
        {"1e19", "10000000000000000000"},
        {"1e20", "1e+20"},
        {"0.0001", "0.00010000000000000000479"},
        {"0.00001", "1.0000000000000000818e-05"},
        {"inf", "inf"},
        {"-inf", "-inf"},
        {"-0", "-0"},
        {"0*-1", "-0"},
        {"sqrt(-1)", "-nan"},
        {"-sqrt(-1)", "nan"},
        {"1 + 2", "3"},
        {"2^0.5", "1.4142135623730951455"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        const Outcome run = RunCalc({c.argument});
        EXPECT_EQ(c.printed, run.out);
        EXPECT_EQ("", run.err);
        EXPECT_EQ(0, run.status);
    }
}

TEST(Program, NoArgumentAsksForOne) {
    for (bool withName : {true, false}) {
        const Outcome run = RunCalc({}, withName);
        EXPECT_EQ("Add arguments", run.out);
        EXPECT_EQ("", run.err);
        EXPECT_EQ(0, run.status);
    }
}

// Several arguments are one expression, joined by single spaces (they were once dropped
// without a word, a silently wrong result).
TEST(Program, ArgumentsAreJoined) {
    const Outcome run = RunCalc({"1", "+", "2"});
    EXPECT_EQ("3", run.out);
    EXPECT_EQ(0, run.status);
    const Outcome broken = RunCalc({"2", "1+"});
    EXPECT_EQ("", broken.out);
    EXPECT_EQ("varnel-calc: ERR007 - Invalid token sequence: '2' and '1' (at position 1)\n",
              broken.err);
    EXPECT_EQ(1, broken.status);
}

// A failure prints nothing on standard output, one line on standard error, status 1.
TEST(Program, FailuresAreReported) {
    const struct {
        const char* argument;
        const char* error;
    } cases[] = {
        {"1+", "varnel-calc: ERR242 - Premature end of expression[1] (at position 3)\n"},
        {"x+1", "varnel-calc: ERR234 - Undefined symbol: 'x' (at position 1)\n"},
        {"", "varnel-calc: ERR001 - Empty expression!\n"},
        {"var v[1]; var i := 1e9; v[i]",
         "varnel-calc: run-time fault: vector index out of range\n"},
        {"var v[2]; swap(v[0], v[])",
         "varnel-calc: ERR206 - Second parameter to swap is an invalid vector element: 'v' "
         "(at position 25)\n"},
        {"var s := ''; s[1:1] == 'a'",
         "varnel-calc: run-time fault: range error: (r0 < 0) || (r0 > size)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        const Outcome run = RunCalc({c.argument});
        EXPECT_EQ("", run.out);
        EXPECT_EQ(c.error, run.err);
        EXPECT_EQ(1, run.status);
    }
}

Outcome RunCalcWithInput(const std::vector<std::string>& args, const std::string& input) {
    return RunProgramWithInput(VARNEL_CALC, args, input);
}

TEST(Program, HelpAndVersion) {
    for (const char* option : {"--help", "-h"}) {
        SCOPED_TRACE(option);
        const Outcome run = RunCalc({option, "1+"});
        EXPECT_EQ(0, run.status);
        EXPECT_EQ("", run.err);
        EXPECT_EQ(0u, run.out.find("Usage: varnel-calc [OPTION]... [--] EXPRESSION...\n"));
        for (const char* word : {"\n  -  ", "\n  --  ", "-h, --help", "--version", "language.md"})
            EXPECT_NE(std::string::npos, run.out.find(word)) << word;
        EXPECT_EQ('\n', run.out.back());
    }
    const Outcome version = RunCalc({"--version"});
    EXPECT_EQ(0, version.status);
    EXPECT_EQ("", version.err);
    EXPECT_EQ(0u, version.out.find("varnel-calc (varnel-math) " VARNEL_VERSION "\nLicense MIT"));
    // The first option decides.
    EXPECT_EQ(version.out, RunCalc({"--version", "--help"}).out);
}

// Only exact option words before the expression are options: every text that evaluated
// before still does, and what comes after the expression is joined to it.
TEST(Program, OptionLikeExpressionsKeepTheirMeaning) {
    const struct {
        std::vector<std::string> args;
        const char* out;
        const char* err;
    } cases[] = {
        {{"-1"}, "-1", ""},
        {{"--1"}, "1", ""},
        {{"-(2)"}, "-2", ""},
        {{"- 1"}, "-1", ""},
        {{"-pi"}, "-3.141592653589793116", ""},
        {{"-x"}, "", "varnel-calc: ERR234 - Undefined symbol: 'x' (at position 2)\n"},
        {{"-hx"}, "", "varnel-calc: ERR234 - Undefined symbol: 'hx' (at position 2)\n"},
        {{"1", "--help"}, "", "varnel-calc: ERR234 - Undefined symbol: 'help' (at position 5)\n"},
        {{"2", "-"}, "", "varnel-calc: ERR242 - Premature end of expression[1] (at position 4)\n"},
        {{"--", "-1"}, "-1", ""},
        {{"--", "--help"}, "", "varnel-calc: ERR234 - Undefined symbol: 'help' (at position 3)\n"},
        {{"--", "--"},
         "",
         "varnel-calc: ERR242 - Premature end of expression[1] (at position 3)\n"},
        {{"--"}, "Add arguments", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const Outcome run = RunCalc(c.args);
        EXPECT_EQ(c.out, run.out);
        EXPECT_EQ(c.err, run.err);
        EXPECT_EQ(c.err[0] == '\0' ? 0 : 1, run.status);
    }
}

// "-" evaluates every line of standard input; blank lines are skipped but counted, and a
// failing line is reported with its number while the others go on.
TEST(Program, ExpressionsFromStandardInput) {
    const std::string longLine = "1" + std::string(1 << 20, ' ') + "+ 2";
    const struct {
        const char* name;
        std::string input;
        const char* out;
        const char* err;
        int status;
    } cases[] = {
        {"several lines", "1/3\n2^0.5\n-inf\n", "0.3333333333333333\n1.4142135623730951\n-inf\n",
         "", 0},
        {"no line break at the end", "1+1\n2+2", "2\n4\n", "", 0},
        {"blank lines", "\n  \n1\n\t\r\n\n2\n", "1\n2\n", "", 0},
        {"carriage returns", "1+1\r\n3\r\n", "2\n3\n", "", 0},
        {"empty input", "", "", "", 0},
        {"only blank lines", "\n\n \n", "", "", 0},
        {"failing lines", "1\nx\n\n2\n(3\n4\n", "1\n2\n4\n",
         "varnel-calc: line 2: ERR234 - Undefined symbol: 'x' (at position 1)\n"
         "varnel-calc: line 5: unclosed '(': add ')' to close it (at position 1) [ERR005]\n",
         1},
        {"a run-time fault", "var v[1]; var i := 5; v[i]\n7\n", "7\n",
         "varnel-calc: line 1: run-time fault: vector index out of range\n", 1},
        {"a control character", std::string("1 \x01\n", 4), "",
         "varnel-calc: line 1: ERR004 - General token error: \\x01\\x00 (at position 3)\n", 1},
        {"a very long line", longLine + "\n" + longLine, "3\n3\n", "", 0},
        {"lines as they are", "--help\n-\n", "",
         "varnel-calc: line 1: ERR234 - Undefined symbol: 'help' (at position 3)\n"
         "varnel-calc: line 2: ERR242 - Premature end of expression[1] (at position 2)\n",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome run = RunCalcWithInput({"-"}, c.input);
        EXPECT_EQ(c.out, run.out);
        EXPECT_EQ(c.err, run.err);
        EXPECT_EQ(c.status, run.status);
    }
    // After "--" too, "-" stands for standard input.
    EXPECT_EQ("6\n", RunCalcWithInput({"--", "-"}, "2*3\n").out);
}

// --base writes a whole value digit for digit at every size, with its sign (-0 too), and
// leaves other values as they are without it.
TEST(Program, BaseWritesWholeValuesExactly) {
    const struct {
        const char* base;
        const char* argument;
        const char* printed;
    } cases[] = {
        {"--base=16", "2^64", "0x10000000000000000"},
        {"--base=16", "-2^64", "-0x10000000000000000"},
        {"--base=16", "2^64 - 2^11", "0xfffffffffffff800"},
        {"--base=16", "1e20", "0x56bc75e2d63100000"},
        {"--base=8", "2^70", "0o200000000000000000000000"},
        {"--base=2", "2^64 + 2^12",
         "0b10000000000000000000000000000000000000000000000000001000000000000"},
        {"--base=16", "0", "0x0"},
        {"--base=16", "-0", "-0x0"},
        {"--base=2", "-5", "-0b101"},
        {"--base=16", "0.5", "0.5"},
        {"--base=16", "2^52 - 0.5", "4503599627370495.5"},
        {"--base=16", "2^70 + 0.5", "0x400000000000000000"}, // a double: 2^70
        {"--base=16", "inf", "inf"},
        {"--base=2", "-inf", "-inf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " " + c.argument);
        const Outcome run = RunCalc({c.base, "--", c.argument});
        EXPECT_EQ(c.printed, run.out);
        EXPECT_EQ("", run.err);
        EXPECT_EQ(0, run.status);
    }
    // The largest double: 1024 binary digits, 53 ones and then zeros.
    const Outcome largest = RunCalcWithInput({"--base=16", "-"}, "2^1023 * (2 - 2^-52)\n");
    EXPECT_EQ("0xfffffffffffff8" + std::string(242, '0') + "\n", largest.out);
    EXPECT_EQ(0, largest.status);
}

// Reads back what --base wrote: the prefix must be the base's, the digits the base's with
// no leading zero, and the value, built digit by digit (exactly, since every leading part
// of the digits is a whole number of at most 53 significant bits), the one written.
bool ReadsBackAs(const std::string& printed, int base, double expected) {
    const char* prefix = base == 2 ? "0b" : base == 8 ? "0o" : "0x";
    const bool negative = !printed.empty() && printed[0] == '-';
    const std::string magnitude = printed.substr(negative ? 1 : 0);
    if (magnitude.compare(0, 2, prefix) != 0 || magnitude.size() < 3)
        return false;
    const std::string digits = magnitude.substr(2);
    if (digits.size() > 1 && digits[0] == '0')
        return false;
    double value = 0;
    for (const char c : digits) {
        const char* at = std::strchr("0123456789abcdef", c);
        if (at == nullptr || at - "0123456789abcdef" >= base)
            return false;
        value = value * base + static_cast<double>(at - "0123456789abcdef");
    }
    return (negative ? -value : value) == expected && negative == std::signbit(expected);
}

// Numbers in base 16, 2 and 8 and angles in degrees, as users write them: as an argument,
// on the lines of "-", with --base (what it prints reads back as the same value) and with
// --degrees (exact at the angles users expect, and deg one degree in either unit).
TEST(Program, OtherBasesAndDegrees) {
    const struct {
        std::vector<std::string> args;
        const char* input; // null: no "-"
        const char* out;
        const char* err;
    } cases[] = {
        {{"0x1F"}, nullptr, "31", ""},
        {{"0XFF + 0b101 + 0o17"}, nullptr, "275", ""},
        {{"0xff", "+", "0b101", "+", "0o17"}, nullptr, "275", ""},
        {{"0x20000000000001"}, nullptr, "9007199254740992", ""},
        {{"'0x1F'[]"}, nullptr, "4", ""},
        {{"0b102"},
         nullptr,
         "",
         "varnel-calc: the number '0b102' cannot be read: '2' is not a binary digit (the digits "
         "are 0 and 1) (at position 1) [ERR004]"},
        {{"2 * 0x1.8"},
         nullptr,
         "",
         "varnel-calc: the number '0x1.8' cannot be read: a hexadecimal number is a whole "
         "number, without a point (at position 5) [ERR004]"},
        {{"0o78"},
         nullptr,
         "",
         "varnel-calc: the number '0o78' cannot be read: '8' is not an octal digit (the digits "
         "are 0 to 7) (at position 1) [ERR004]"},
        {{"1 + 0b1" + std::string(4096, '0')},
         nullptr,
         "",
         "varnel-calc: the number '0b100000000000000000...' cannot be read: it is larger than "
         "2^4096; every number from 2^1024 on is inf (at position 5) [ERR004]"},
        {{"--base=16", "0xff + 1"}, nullptr, "0x100", ""},
        {{"--base=2", "0b101 * 0b11"}, nullptr, "0b1111", ""},
        {{"--base=8", "-0o17"}, nullptr, "-0o17", ""},
        {{"--base=16", "0x1fffffffffffff"}, nullptr, "0x1fffffffffffff", ""},
        {{"--base=16", "-"}, "0x10 / 4\n0xf * 0x11\n0x1 / 0x2\n", "0x4\n0xff\n0.5\n", ""},
        {{"-"}, "x1F := 2\n0x1F\n0x1F * x1F\n", "31\n62\n", ""},
        {{"--degrees", "sin(30)"}, nullptr, "0.5", ""},
        {{"--degrees", "cos(90)"}, nullptr, "0", ""},
        {{"--degrees", "sin(180)"}, nullptr, "0", ""},
        {{"--degrees", "cos(60) + sin(150)"}, nullptr, "1", ""},
        {{"--degrees", "tan(45)"}, nullptr, "1", ""},
        {{"--degrees", "tan(90)"}, nullptr, "inf", ""},
        {{"--degrees", "sec(60) + csc(30) + cot(45)"}, nullptr, "5", ""},
        {{"--degrees", "SIN(-30) + Cos(360)"}, nullptr, "0.5", ""},
        {{"--degrees", "asin(0.5)"}, nullptr, "30", ""},
        {{"--degrees", "acos(-1)"}, nullptr, "180", ""},
        {{"--degrees", "atan(1)"}, nullptr, "45", ""},
        {{"--degrees", "atan2(1, -1)"}, nullptr, "135", ""},
        {{"--degrees", "asin(sin(30))"}, nullptr, "30", ""},
        {{"--degrees", "sin(1e300)"}, nullptr, "0", ""},
        {{"--degrees", "--digits=15", "sin(1)"}, nullptr, "0.0174524064372835", ""},
        {{"--degrees", "sinh(0) + sinc(0) + rad2deg(pi)"}, nullptr, "181", ""}, // not angles
        {{"--degrees", "'sin(30)'[]"}, nullptr, "7", ""},
        {{"--degrees", "sin(30*deg)"}, nullptr, "0.5", ""},
        {{"--degrees", "90*deg"}, nullptr, "90", ""},
        {{"--shortest", "90*deg"}, nullptr, "1.5707963267948966", ""},
        {{"--shortest", "deg"}, nullptr, "0.017453292519943295", ""},
        {{"--digits=15", "sin(30*deg)"}, nullptr, "0.5", ""},
        {{"sin(30*deg)"}, nullptr, "0.49999999999999994449", ""},
        {{"sin(30)"}, nullptr, "-0.98803162409286182655", ""}, // radians
        {{"--degrees", "--digits=12", "integrate('cos(x)', 'x', 0, 90)"},
         nullptr,
         "57.2957795131",
         ""},
        {{"--degrees", "--digits=12", "derivative('sin(x)', 'x', 0)"},
         nullptr,
         "0.0174532925199",
         ""},
        {{"--degrees", "--digits=12", "solve('sin(x) - 0.5', 'x', 0, 80)"}, nullptr, "30", ""},
        {{"--degrees", "-"},
         "sin(30)\nradians\nsin(pi/6) == 0.5\ndegrees\nans + acos(0)\n",
         "0.5\n0\n90\n",
         ""},
        {{"-"}, "degrees\nf(x) := sin(x)\nradians\nf(90) + sin(pi/2)\n", "2\n", ""},
        {{"-"}, "degrees\nvar s := 'cos(x)'; integrate(s, 'x', 0, 90) > 57\n", "1\n", ""},
        // A failure names the place in the line as written.
        {{"--degrees", "2 + sin(1, 2)"},
         nullptr,
         "",
         "varnel-calc: ERR034 - Invalid number of input parameters for call to function: 'sin' "
         "(at position 5)"},
        {{"--degrees", "-"},
         "atan2(1) + cos(\nf(x) := tan(x) +\n",
         "",
         "varnel-calc: line 1: unclosed '(': add ')' to close it (at position 15) [ERR005]\n"
         "varnel-calc: line 2: ERR007 - Invalid token sequence: '+' and '}' (at position 16)\n"},
        {{"deg := 1"},
         nullptr,
         "",
         "varnel-calc: ERR269 - Cannot assign value to const variable (at position 5)"},
    };
    for (const auto& c : cases) {
        std::string trace;
        for (const std::string& a : c.args)
            trace += a + " ";
        SCOPED_TRACE(trace + (c.input != nullptr ? c.input : ""));
        const Outcome run =
            c.input != nullptr ? RunCalcWithInput(c.args, c.input) : RunCalc(c.args);
        EXPECT_EQ(c.out, run.out);
        const std::string err =
            c.err[0] == '\0' || c.input != nullptr ? c.err : std::string(c.err) + "\n";
        EXPECT_EQ(err, run.err);
        EXPECT_EQ(c.err[0] == '\0' ? 0 : 1, run.status);
    }
}

// Whole values of every size, odd mantissas of 1 to 53 bits times powers of two up to the
// largest double, through one run of each base.
TEST(Program, BaseReadsBackAtEverySize) {
    struct Mantissa {
        const char* text;
        double value;
        int bits;
    };
    const Mantissa mantissas[] = {{"1", 1, 1},
                                  {"3", 3, 2},
                                  {"5005", 5005, 13},
                                  {"(2^52 + 1)", 0x1p52 + 1, 53},
                                  {"(2^53 - 1)", 0x1p53 - 1, 53}};
    std::string input;
    std::vector<double> expected;
    for (const Mantissa& m : mantissas)
        for (int power : {0, 1, 2, 3, 10, 11, 52, 60, 63, 64, 65, 100, 333, 700, 1000})
            if (m.bits + power <= 1024)
                for (const char* sign : {"", "-"}) {
                    input += std::string(sign) + m.text + " * 2^" + std::to_string(power) + "\n";
                    expected.push_back(std::ldexp(sign[0] == '-' ? -m.value : m.value, power));
                }
    for (int base : {2, 8, 16}) {
        SCOPED_TRACE(base);
        const Outcome run = RunCalcWithInput({"--base=" + std::to_string(base), "-"}, input);
        EXPECT_EQ("", run.err);
        EXPECT_EQ(0, run.status);
        std::size_t at = 0;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const std::size_t end = run.out.find('\n', at);
            ASSERT_NE(std::string::npos, end) << "line " << i + 1 << " missing";
            const std::string printed = run.out.substr(at, end - at);
            EXPECT_TRUE(ReadsBackAs(printed, base, expected[i]))
                << "line " << i + 1 << " printed " << printed;
            at = end + 1;
        }
        EXPECT_EQ(run.out.size(), at);
        // What it printed is a literal of the language: read back, it prints the same.
        const Outcome again = RunCalcWithInput({"--base=" + std::to_string(base), "-"}, run.out);
        EXPECT_EQ("", again.err);
        EXPECT_EQ(run.out, again.out);
    }
}

// A line "quit" or "exit" ends a "-" run as the end of the input does: the later lines
// are not read, and the status says whether an earlier line failed.
TEST(Program, QuitEndsTheLines) {
    const struct {
        const char* name;
        const char* input;
        const char* out;
        const char* err;
    } cases[] = {
        {"quit", "1\nquit\n2\n", "1\n", ""},
        {"exit", "a := 3\na * 2\nexit\nx\n", "6\n", ""},
        {"blanks around it", "1\n \t quit  \r\n2\n", "1\n", ""},
        {"the first line", "quit\n1\n", "", ""},
        {"the last line, without a line break", "7\nexit", "7\n", ""},
        {"after a failure", "x\nquit\n2\n", "",
         "varnel-calc: line 1: ERR234 - Undefined symbol: 'x' (at position 1)\n"},
        {"inside a text it is a name", "quit + 1\nquit; 1\n2\n", "2\n",
         "varnel-calc: line 1: ERR234 - Undefined symbol: 'quit' (at position 1)\n"
         "varnel-calc: line 2: ERR234 - Undefined symbol: 'quit' (at position 1)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome run = RunCalcWithInput({"-"}, c.input);
        EXPECT_EQ(c.out, run.out);
        EXPECT_EQ(c.err, run.err);
        EXPECT_EQ(c.err[0] == '\0' ? 0 : 1, run.status);
    }
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// f0(x) := x + 1 and count functions after it, each calling the one before twice: the
// last takes 2^count calls.
std::string DoublingChain(int count) {
    std::string lines = "f0(x) := x + 1\n";
    for (int i = 1; i <= count; ++i)
        lines += "f" + std::to_string(i) + "(x) := f" + std::to_string(i - 1) + "(x) + f" +
                 std::to_string(i - 1) + "(x)\n";
    return lines;
}

// With --timeout, a line that runs out of time fails with the limit, and the lines after
// it still run with what the earlier ones defined, however the overrun comes about: a loop
// the library stops at its limit, one that frees 400 MB once stopped, a loop whose checks
// come some 80 ms apart under a limit long enough for the coarse clock to rest, and 2^40
// calls of functions that lines defined.
TEST(Program, TimeoutFailsTheLineAndTheRunGoesOn) {
    const struct {
        const char* name;
        const char* limit;
        std::string input;
        const char* err;
        double bound; // seconds
    } cases[] = {
        {"an endless loop", "--timeout=0.3", "a := 5\nvar i := 0; while (i < 1) { i *= 1 }\n",
         "varnel-calc: line 2: time limit of 0.3 s exceeded\n", 3},
        {"a large vector freed after the limit", "--timeout=0.5",
         "a := 5\nvar v[5e7]; var i := 0; while (i < 1) { i *= 1 }\n",
         "varnel-calc: line 2: time limit of 0.5 s exceeded\n", 4},
        {"checks far apart", "--timeout=5",
         "a := 5\n" + DoublingChain(22) + "var i := 0; while (i < 1000) { i += 1; f22(1) }\n",
         "varnel-calc: line 25: time limit of 5 s exceeded\n", 10.5},
        {"calls of functions of the lines", "--timeout=0.5",
         "a := 5\n" + DoublingChain(40) + "f40(1)\n",
         "varnel-calc: line 43: time limit of 0.5 s exceeded\n", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = std::chrono::steady_clock::now();
        const Outcome run = RunCalcWithInput({c.limit, "-"}, c.input + "a + 1\nans * 2\n");
        EXPECT_LT(SecondsSince(start), c.bound);
        EXPECT_EQ("6\n12\n", run.out);
        EXPECT_EQ(c.err, run.err);
        EXPECT_EQ(1, run.status);
    }
}

TEST(Program, UnreadableInputIsReported) {
    const Outcome run = child::Run(VARNEL_CALC, {VARNEL_CALC, "-"}, {}, [] {
        const int directory = open("/", O_RDONLY | O_DIRECTORY);
        dup2(directory, STDIN_FILENO);
    });
    EXPECT_EQ("", run.out);
    EXPECT_EQ("varnel-calc: cannot read standard input\n", run.err);
    EXPECT_EQ(1, run.status);
}

// A value that cannot be written is a failure, in every mode that writes one.
TEST(Program, WriteErrorIsReported) {
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full on this machine";
    const auto toFullDevice = [] {
        const int full = open("/dev/full", O_WRONLY);
        dup2(full, STDOUT_FILENO);
    };
    const struct {
        std::vector<std::string> args;
        const char* err;
    } cases[] = {
        {{"1/3"}, "varnel-calc: cannot write the result to standard output\n"},
        {{"--help"}, "varnel-calc: cannot write to standard output\n"},
        {{"--version"}, "varnel-calc: cannot write to standard output\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        std::vector<std::string> argv{VARNEL_CALC};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const Outcome run = child::Run(VARNEL_CALC, argv, {}, toFullDevice);
        EXPECT_EQ(c.err, run.err);
        EXPECT_EQ(1, run.status);
    }
    const int fd = memfd_create("varnel-calc-stdin", 0);
    ASSERT_EQ(4, write(fd, "1\n2\n", 4));
    lseek(fd, 0, SEEK_SET);
    const Outcome lines = child::Run(VARNEL_CALC, {VARNEL_CALC, "-"}, {}, [&] {
        dup2(fd, STDIN_FILENO);
        toFullDevice();
    });
    close(fd);
    EXPECT_EQ("varnel-calc: cannot write the result to standard output\n", lines.err);
    EXPECT_EQ(1, lines.status);
}

} // namespace

// SPDX-License-Identifier: MIT
// varnel-calc's calculus results printed to their accuracy, minimize's scan for the lowest
// minimum and plot in the terminal: the program run as a user runs it, and the Calculator
// that reports a line's error estimate and a plot's samples.
#include "Calculator.h"
#include "Limits.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Varnel::Math::Calculator;

// "varnel-calc OPTIONS -" with the lines on standard input and the environment given.
Outcome Lines(const std::string& input, std::vector<std::string> options = {},
              const std::vector<std::string>& env = {}) {
    options.push_back("-");
    return RunProgramWithInput(VARNEL_CALC, options, input, env);
}

// The significant digits of a printed number ("0.3678794" has 7, "4.712389e-05" 7, "0"
// none).
int SignificantDigits(const std::string& printed) {
    int digits = 0;
    bool leading = true;
    for (const char c : printed) {
        if (c == 'e' || c == 'E')
            break;
        if (c < '0' || c > '9')
            continue;
        if (leading && c == '0')
            continue;
        leading = false;
        ++digits;
    }
    return digits;
}

// The size of one unit in the last printed digit of a number in plain or %e notation.
double LastDigitUnit(const std::string& printed) {
    const std::size_t e = printed.find_first_of("eE");
    const std::string mantissa = printed.substr(0, e);
    const int exponent = e == std::string::npos ? 0 : std::atoi(printed.c_str() + e + 1);
    const std::size_t point = mantissa.find('.');
    const int decimals =
        point == std::string::npos ? 0 : static_cast<int>(mantissa.size() - point - 1);
    return std::pow(10.0, exponent - decimals);
}

std::string FirstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

// In the shortest output a calculus line prints the digits its error estimate supports: the
// value printed is within one unit of its last digit of the exact value, with fewer
// digits than the 16 or 17 of the shortest text of the double, and no fewer than the
// method reaches; --digits=N still prints N, and the argument's 20 digits stay as they were.
TEST(CalculusDigits, PrintedToTheirAccuracy) {
    const double sqrtPi = std::sqrt(M_PI);
    const struct {
        const char* line;
        double exact;
        int fewest, most; // significant digits printed
    } cases[] = {
        {"minimize('x*log(x)', 'x', 0, 1)", std::exp(-1.0), 6, 9},
        {"minimize('sin(x)', 'x', 0, 10)", 1.5 * M_PI, 6, 9},
        {"minimize('cos(x)', 'x', 2, 4)", M_PI, 6, 9},
        {"solve('x^2 - 2', 'x', 0, 2)", std::sqrt(2.0), 13, 16},
        {"solve('cos(x) - x', 'x', 0, 1)", 0.73908513321516064166, 13, 16},
        {"integrate('exp(-x^2)', 'x', -inf, inf)", sqrtPi, 9, 16},
        {"integrate('1/sqrt(x)', 'x', 0, 1)", 2, 1, 1},
        {"derivative('sin(x)', 'x', 1)", std::cos(1.0), 12, 16},
        {"derivative('exp(x)', 'x', 0, 3)", 1, 1, 6},
        // The error carried through the line's arithmetic.
        {"1 + integrate('exp(-x^2)', 'x', -inf, inf)", 1 + sqrtPi, 9, 16},
        {"2 * solve('x^2 - 2', 'x', 0, 2)", 2 * std::sqrt(2.0), 13, 16},
        {"integrate('exp(-x^2)', 'x', -inf, inf)^2 - pi", 0, 0, 0}, // 0 within the error
        {"minimize('x*log(x)', 'x', 0, 1) * 1e6", 1e6 * std::exp(-1.0), 6, 9},
        {"integrate('x', 'x', 0, solve('x^2 - 2', 'x', 0, 2))", 1, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const Outcome lines = Lines(std::string(c.line) + "\n");
        ASSERT_EQ("", lines.err);
        ASSERT_EQ(0, lines.status);
        const std::string printed = FirstLine(lines.out);
        const double value = std::strtod(printed.c_str(), nullptr);
        EXPECT_LE(std::fabs(value - c.exact), LastDigitUnit(printed) * (1 + 1e-9)) << printed;
        EXPECT_GE(SignificantDigits(printed), c.fewest) << printed;
        EXPECT_LE(SignificantDigits(printed), c.most) << printed;
        // --shortest on an argument prints the same; --digits=17 prints 17 digits.
        EXPECT_EQ(printed, RunProgram(VARNEL_CALC, {"--shortest", c.line}).out);
        const std::string seventeen =
            FirstLine(Lines(std::string(c.line) + "\n", {"--digits=17"}).out);
        char expected[64];
        std::snprintf(expected, sizeof expected, "%.17g", std::strtod(seventeen.c_str(), nullptr));
        EXPECT_EQ(expected, seventeen);
        // The argument's output is the value's 20 digits, as --digits=20 prints it.
        const Outcome argument = RunProgram(VARNEL_CALC, {c.line});
        std::snprintf(
            expected, sizeof expected, "%.20g",
            std::strtod(RunProgram(VARNEL_CALC, {"--digits=20", c.line}).out.c_str(), nullptr));
        EXPECT_EQ(expected, argument.out);
    }
}

// What prints in full: a line without calculus, a value whose error vanishes in rounding,
// a line that assigns (whose calculus value is traced only where it is the result itself),
// and a value read back from a variable.
TEST(CalculusDigits, WhatPrintsInFull) {
    const struct {
        const char* name;
        const char* input;
        const char* out;
    } cases[] = {
        {"no calculus", "1/3\n0.1 + 0.2\n", "0.3333333333333333\n0.30000000000000004\n"},
        {"an exact whole result", "integrate('x^2', 'x', 0, 3)\nfact(5) + 0.5\n", "9\n120.5\n"},
        {"a minimum at a bound", "minimize('x', 'x', 0, 1)\n", "0\n"},
        {"an assignment before the value", "b := 2; b * integrate('x^2', 'x', 0, 1)\n",
         "0.6666666666666667\n"},
        {"an assignment and the result itself", "b := 2; integrate('exp(-x^2)', 'x', -inf, inf)\n",
         "1.77245385091\n"},
        {"a kept result", "a := solve('x^2 - 2', 'x', 0, 2)\na\n", "1.414213562373095\n"},
        {"a comparison of a result", "integrate('x^2', 'x', 0, 1) > 0.3\n", "1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome run = Lines(c.input);
        EXPECT_EQ(c.out, run.out);
        EXPECT_EQ("", run.err);
    }
}

// minimize gives the lowest minimum the scan finds, the bounds included, checked against
// the lowest of a million samples of the same function.
TEST(Minimize, LowestOfTheScan) {
    const struct {
        const char* text;
        double a, b;
        std::function<double(double)> f;
    } cases[] = {
        {"sin(x)", 0, 10, [](double x) { return std::sin(x); }},
        {"x*log(x)", 0, 1, [](double x) { return x * std::log(x); }},
        {"sin(5*x) + x/10", 0, 10, [](double x) { return std::sin(5 * x) + x / 10; }},
        {"sin(5*x) - x/10", 0, 10, [](double x) { return std::sin(5 * x) - x / 10; }},
        {"(x^2 - 4)^2 + x", -3, 3, [](double x) { return (x * x - 4) * (x * x - 4) + x; }},
        {"(x^2 - 4)^2 - x", -3, 3, [](double x) { return (x * x - 4) * (x * x - 4) - x; }},
        {"-x", 0, 1, [](double x) { return -x; }},                         // at the upper bound
        {"x^3 - x", -2, 2, [](double x) { return x * x * x - x; }},        // at the lower bound
        {"(x - 2)^2", 10, -5, [](double x) { return (x - 2) * (x - 2); }}, // reversed bounds
        {"cos(3*x) * exp(-x/4)", 0, 20,
         [](double x) { return std::cos(3 * x) * std::exp(-x / 4); }},
    };
    for (const auto& c : cases) {
        const std::string line = std::string("minimize('") + c.text + "', 'x', " +
                                 std::to_string(c.a) + ", " + std::to_string(c.b) + ")";
        SCOPED_TRACE(line);
        const double low = std::min(c.a, c.b), high = std::max(c.a, c.b);
        double place = low, lowest = INFINITY;
        for (int i = 1; i < 1000000; ++i) {
            const double x = low + (high - low) * i / 1000000;
            if (c.f(x) < lowest) {
                lowest = c.f(x);
                place = x;
            }
        }
        const Outcome run = Lines(line + "\n", {"--digits=17"});
        ASSERT_EQ("", run.err);
        EXPECT_NEAR(place, std::strtod(run.out.c_str(), nullptr), 2e-5 * (high - low));
    }
    // A NaN inside the interval still fails the line.
    const Outcome nan = Lines("minimize('log(x)', 'x', -1, 1)\n");
    EXPECT_EQ(0u, nan.err.find("varnel-calc: line 1: minimize: no result: the text gave NaN"))
        << nan.err;
}

// The characters of a line of UTF-8 (its code points).
std::size_t Characters(const std::string& line) {
    std::size_t count = 0;
    for (const char c : line)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1)
        lines.push_back(text.substr(from, at - from));
    return lines;
}

// The Braille cells of a drawing's row, after the label and the axis (14 characters), as
// whether each holds a dot; a row ends at its last dot, and `count` cells are given.
std::vector<bool> Cells(const std::string& row, std::size_t count) {
    std::vector<bool> cells;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < row.size();) {
        const unsigned char c = static_cast<unsigned char>(row[i]);
        const std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        if (characters >= 14)
            cells.push_back(!(length == 1 && c == ' ') && row.compare(i, 3, "\u2800") != 0);
        ++characters;
        i += length;
    }
    EXPECT_LE(cells.size(), count) << row;
    cells.resize(count, false);
    return cells;
}

// plot draws the text in Braille characters across the width the environment gives (80
// columns where standard output is not a terminal and COLUMNS is not set), 20 rows and
// two axis lines, the y axis labelled with the range and the x axis with the bounds.
TEST(Plot, DrawsAcrossTheWidth) {
    for (const int columns : {0, 60, 120}) {
        SCOPED_TRACE(columns);
        std::vector<std::string> env;
        if (columns != 0)
            env.push_back("COLUMNS=" + std::to_string(columns));
        const Outcome run = Lines("plot('x', 'x', -1, 1)\n", {}, env);
        ASSERT_EQ("", run.err);
        EXPECT_EQ(0, run.status);
        const std::vector<std::string> rows = SplitLines(run.out);
        ASSERT_EQ(22u, rows.size()) << run.out;
        const std::size_t width = columns == 0 ? 80 : columns;
        // A row ends at its last dot; the x axis spans the width.
        for (std::size_t r = 0; r < 20; ++r) {
            EXPECT_LE(Characters(rows[r]), width) << rows[r];
            EXPECT_NE(' ', rows[r].back()) << rows[r];
        }
        EXPECT_EQ(width, Characters(rows[20]));
        EXPECT_EQ(0u, rows[0].find("           1 \u2524")) << rows[0];
        EXPECT_EQ(0u, rows[19].find("          -1 \u2524")) << rows[19];
        EXPECT_EQ(0u, rows[20].find("             \u2514\u2500")) << rows[20];
        // The x axis: -1 under its start, 1 at its end.
        EXPECT_EQ("              -1", rows[21].substr(0, 16));
        EXPECT_EQ('1', rows[21].back());
        EXPECT_EQ(width, Characters(rows[21]));
        // The line rises from the bottom left to the top right, in every column.
        const std::vector<bool> top = Cells(rows[0], width - 14),
                                bottom = Cells(rows[19], width - 14);
        EXPECT_TRUE(bottom.front());
        EXPECT_FALSE(top.front());
        EXPECT_TRUE(top.back());
        EXPECT_FALSE(bottom.back());
        for (std::size_t c = 0; c < top.size(); ++c) {
            bool any = false;
            for (std::size_t r = 0; r < 20; ++r)
                any = any || Cells(rows[r], width - 14)[c];
            EXPECT_TRUE(any) << "column " << c;
        }
    }
}

// Where the text has no value (sqrt of a negative number, a fault), its columns are left
// empty; the range is that of the values it has.
TEST(Plot, GapsWhereTheTextHasNoValue) {
    const Outcome run = Lines("plot('sqrt(x)', 'x', -1, 1)\n", {}, {"COLUMNS=74"});
    ASSERT_EQ("", run.err);
    const std::vector<std::string> rows = SplitLines(run.out);
    ASSERT_EQ(22u, rows.size());
    std::vector<bool> any(60, false);
    for (std::size_t r = 0; r < 20; ++r) {
        const std::vector<bool> cells = Cells(rows[r], 60);
        for (std::size_t c = 0; c < cells.size(); ++c)
            any[c] = any[c] || cells[c];
    }
    for (std::size_t c = 0; c < 30; ++c)
        EXPECT_FALSE(any[c]) << "column " << c;
    for (std::size_t c = 30; c < 60; ++c)
        EXPECT_TRUE(any[c]) << "column " << c;
    EXPECT_EQ(0u, rows[0].find("           1 \u2524")) << rows[0];
    const Outcome faults = Lines("plot('var v[2] := {1, 2}; v[x]', 'x', 0, 3)\n");
    EXPECT_EQ("", faults.err);
    EXPECT_EQ(22u, SplitLines(faults.out).size());
}

// A plot line prints a drawing and no value: ans stays; plot elsewhere fails, as do
// infinite bounds and a text with no value at all; the run goes on after each.
TEST(Plot, OnALineOfItsOwn) {
    const struct {
        const char* line;
        const char* reason; // empty where the line draws
    } cases[] = {
        {"plot('x^2', 'x', -2, 2)", ""},
        {"  PLOT ( 'x' , 'x', 0, 2 * pi ) ; ", ""},
        {"plot('x', 'x', 0, solve('x^2 - 2', 'x', 0, 2))", ""},
        {"1 + plot('x', 'x', 0, 1)",
         "plot: it draws, and has no value: write plot('text', 'x', a, b) as a line of its own "
         "in - or -i"},
        {"integrate('plot(\\'x\\', \\'x\\', 0, 1)', 'x', 0, 1)", "integrate: plot: it draws"},
        {"plot('x', 'x', 0, inf)", "plot: the bounds must be finite and differ"},
        {"plot('x', 'x', 1, 1)", "plot: the bounds must be finite and differ"},
        {"plot('sqrt(x)', 'x', -2, -1)", "plot: the text has no finite value between -2 and -1"},
        {"plot('y', 'x', 0, 1)", "plot: ERR234 - Undefined symbol: 'y'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const Outcome run = Lines(std::string("5\n") + c.line + "\nans\n");
        if (c.reason[0] == '\0') {
            EXPECT_EQ("", run.err);
            const std::vector<std::string> rows = SplitLines(run.out);
            ASSERT_EQ(24u, rows.size()) << run.out;
            EXPECT_EQ("5", rows.front());
            EXPECT_EQ("5", rows.back());
        } else {
            EXPECT_EQ("5\n5\n", run.out);
            EXPECT_EQ(0u, run.err.find(std::string("varnel-calc: line 2: ") + c.reason)) << run.err;
            EXPECT_EQ(1, run.status);
        }
    }
    // An argument is a value, never a drawing.
    const Outcome argument = RunProgram(VARNEL_CALC, {"plot('x', 'x', 0, 1)"});
    EXPECT_EQ("", argument.out);
    EXPECT_EQ(0u, argument.err.find("varnel-calc: plot: it draws")) << argument.err;
    EXPECT_EQ(1, argument.status);
}

// The drawing of one period of the sine, byte for byte, as the documentation shows it.
TEST(Plot, OnePeriodOfTheSine) {
    const Outcome run = Lines("plot('sin(x)', 'x', 0, 2*pi)\n", {}, {"COLUMNS=44"});
    EXPECT_EQ(""
              "    0.999646 ┤     ⢠⠞⠉⠙⣆\n"
              "             │    ⢠⠏   ⠘⣆\n"
              "             │   ⢀⡏     ⠘⡆\n"
              "             │   ⡼       ⢹\n"
              "             │  ⢰⠃       ⠈⣇\n"
              "             │  ⡞         ⢸⡀\n"
              "             │ ⢰⠃          ⣇\n"
              "             │ ⡞           ⢸⡀\n"
              "             │⢰⠃            ⣇\n"
              "             │⡞             ⢸⡀\n"
              "           0 ┤⠁              ⡇             ⡼\n"
              "             │               ⢹            ⢠⠇\n"
              "             │               ⠈⡇           ⡼\n"
              "             │                ⢹          ⢠⠇\n"
              "             │                ⠈⣇         ⡼\n"
              "             │                 ⢸⡀       ⢰⠃\n"
              "             │                  ⢧      ⢀⡏\n"
              "             │                  ⠘⡆     ⡼\n"
              "             │                   ⠹⡄   ⣰⠃\n"
              "   -0.999646 ┤                    ⠙⢦⣠⠞⠁\n"
              "             └──────────────────────────────\n"
              "              0                      6.28319\n",
              run.out);
    EXPECT_EQ("", run.err);
    EXPECT_EQ(0, run.status);
}

// At the prompt the drawing is as wide as the terminal, which COLUMNS does not override.
TEST(Plot, AsWideAsTheTerminal) {
    const std::string home = testing::TempDir() + "varnel_calc_home_plot";
    ASSERT_EQ(0, std::system(("rm -rf '" + home + "' && mkdir -p '" + home + "'").c_str()));
    winsize size = {};
    size.ws_row = 40;
    size.ws_col = 52;
    int fd = -1;
    const pid_t pid = forkpty(&fd, nullptr, nullptr, &size);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("HOME", home.c_str(), 1);
        setenv("TERM", "dumb", 1);
        setenv("COLUMNS", "100", 1);
        execl(VARNEL_CALC, VARNEL_CALC, "-i", static_cast<char*>(nullptr));
        _exit(127);
    }
    // What the program writes up to `text`, waiting 20 s at most.
    std::string pending;
    const auto upTo = [&](const std::string& text) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::size_t at;
        while ((at = pending.find(text)) == std::string::npos &&
               std::chrono::steady_clock::now() < end) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            char buffer[4096];
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            pending.append(buffer, static_cast<std::size_t>(n));
        }
        const std::string before = pending.substr(0, at);
        pending.erase(0, at == std::string::npos ? pending.size() : at + text.size());
        return before;
    };
    upTo("> ");
    const std::string line = "plot('x', 'x', 0, 1)\r";
    ASSERT_EQ(static_cast<ssize_t>(line.size()), write(fd, line.data(), line.size()));
    const std::string seen = upTo("> ");
    std::vector<std::string> rows;
    for (std::size_t from = seen.find("\r\n") + 2, at;
         (at = seen.find("\r\n", from)) != std::string::npos; from = at + 2)
        rows.push_back(seen.substr(from, at - from));
    ASSERT_EQ(22u, rows.size()) << seen;
    for (std::size_t r = 0; r < 20; ++r)
        EXPECT_LE(Characters(rows[r]), 52u) << rows[r];
    EXPECT_EQ(52u, Characters(rows[20])); // the x axis
    EXPECT_EQ(52u, Characters(rows[21])); // its labels, the upper bound at the end
    // The line reaches the last column on the top row.
    EXPECT_EQ(52u, Characters(rows[0])) << rows[0];
    EXPECT_EQ(0u, rows[0].find("           1 \u2524")) << rows[0];
    ASSERT_EQ(1, write(fd, "\x04", 1));
    int status = -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (waitpid(pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!WIFEXITED(status)) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    close(fd);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The samples run under the line's time limit: a slow text stops at it.
TEST(Plot, StopsAtTheLinesTimeLimit) {
    const auto start = std::chrono::steady_clock::now();
    const Outcome run =
        Lines("plot('var s := 0; for (var i := 0; i < 1e6; i += 1) { s += i }; s * x', 'x', 0, "
              "1)\n2\n",
              {"--timeout=0.3"});
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ("2\n", run.out);
    EXPECT_EQ(0u, run.err.find("varnel-calc: line 1: ")) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("time limit of 0.3 s exceeded")) << run.err;
    EXPECT_EQ(1, run.status);
    EXPECT_LT(seconds, 3.0);
}

// The library: Run with a Result gives the error estimate and a plot's samples; the Run
// and Compute without them work as they did.
TEST(CalculatorResult, ErrorAndSamples) {
    Calculator calculator;
    std::string reason;
    Calculator::Result result;
    ASSERT_EQ(Calculator::Outcome::Value, calculator.Run("1 + 1", &result, &reason));
    EXPECT_EQ(2, result.value);
    EXPECT_EQ(0, result.error);
    ASSERT_EQ(Calculator::Outcome::Value,
              calculator.Run("solve('x^2 - 2', 'x', 0, 2)", &result, &reason));
    EXPECT_GT(result.error, 0);
    EXPECT_LT(result.error, 1e-14);
    EXPECT_LE(std::fabs(result.value - std::sqrt(2.0)), result.error);
    ASSERT_EQ(Calculator::Outcome::Value,
              calculator.Run("integrate('exp(-x^2)', 'x', -inf, inf)", &result, &reason));
    EXPECT_GT(result.error, 1e-15);
    EXPECT_LE(std::fabs(result.value - std::sqrt(M_PI)), result.error);
    const double integral = result.error;
    // Carried through the arithmetic: ten times the integral, ten times its error; the
    // errors of two results add up.
    ASSERT_EQ(Calculator::Outcome::Value,
              calculator.Run("10 * integrate('exp(-x^2)', 'x', -inf, inf) - 3", &result, &reason));
    EXPECT_NEAR(10 * integral, result.error, 0.01 * integral);
    ASSERT_EQ(Calculator::Outcome::Value, calculator.Run("integrate('exp(-x^2)', 'x', -inf, inf) - "
                                                         "integrate('exp(-t^2)', 't', -inf, inf)",
                                                         &result, &reason));
    EXPECT_EQ(0, result.value);
    EXPECT_NEAR(2 * integral, result.error, 0.01 * integral);
    ASSERT_EQ(Calculator::Outcome::Value,
              calculator.Run("k := 1; k + integrate('x', 'x', 0, 1)", &result, &reason));
    EXPECT_TRUE(std::isnan(result.error));
    double value = 0, error = -1;
    ASSERT_TRUE(
        calculator.Compute("minimize('(x - 1)^2', 'x', 0, 3) + 0", &value, &error, &reason));
    EXPECT_NEAR(1, value, 1e-7);
    EXPECT_GT(error, 0);
    EXPECT_LT(error, 1e-6);
    // The samples, both bounds included; ans stays as the last value left it.
    const double answer = calculator.Answer();
    result.plotPoints = 5;
    ASSERT_EQ(Calculator::Outcome::Plotted,
              calculator.Run("plot('sqrt(x) * 4', 'x', -1, 1)", &result, &reason));
    ASSERT_EQ(5u, result.plot.size());
    EXPECT_EQ(-1, result.plotFrom);
    EXPECT_EQ(1, result.plotTo);
    EXPECT_TRUE(std::isnan(result.plot[0]));
    EXPECT_TRUE(std::isnan(result.plot[1]));
    EXPECT_EQ(0, result.plot[2]);
    EXPECT_EQ(std::sqrt(0.5) * 4, result.plot[3]);
    EXPECT_EQ(4, result.plot[4]);
    EXPECT_EQ(answer, calculator.Answer());
    value = -7;
    EXPECT_EQ(Calculator::Outcome::Plotted,
              calculator.Run("plot('x', 'x', 0, 1)", &value, &reason));
    EXPECT_EQ(-7, value);
}

} // namespace

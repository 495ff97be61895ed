// SPDX-License-Identifier: MIT
// varnel-calc's lines kept across one run ("-" and "-i"), its calculus and counting
// functions, and how it prints numbers: the program spawned as a user runs it.
#include "Angles.h"
#include "Calculator.h"
#include "Limits.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

Outcome Lines(const std::string& input, const std::vector<std::string>& options = {}) {
    std::vector<std::string> args = options;
    args.push_back("-");
    return RunProgramWithInput(VARNEL_CALC, args, input);
}

struct Script {
    const char* name;
    const char* input;
    const char* out;
    const char* err;
};

void RunScripts(const std::vector<Script>& scripts) {
    for (const Script& s : scripts) {
        SCOPED_TRACE(s.name);
        const Outcome run = Lines(s.input);
        EXPECT_EQ(s.out, run.out);
        EXPECT_EQ(s.err, run.err);
        EXPECT_EQ(s.err[0] == '\0' ? 0 : 1, run.status);
    }
}

TEST(Lines, StateAcrossLines) {
    RunScripts({
        {"a variable holds", "a := 3\na * 2\n", "6\n", ""},
        {"var assigns the kept variable", "var a := 3\na + 1\n", "4\n", ""},
        {"until assigned again", "a := 3\na := a + 4\na\n", "7\n", ""},
        {"a failed assignment defines nothing", "b := nope\nb\n", "",
         "varnel-calc: line 1: ERR234 - Undefined symbol: 'nope' (at position 6)\n"
         "varnel-calc: line 2: ERR234 - Undefined symbol: 'b' (at position 1)\n"},
        {"a line of several statements prints its value", "a := 2; a * 5\na\n", "10\n2\n", ""},
        {"ans is the last value printed", "ans\n2 + 3\nans * 2\nc := 1\nans\n", "0\n5\n10\n10\n",
         ""},
        {"ans survives a failed line", "7\n1 +\nans\n", "7\n7\n",
         "varnel-calc: line 2: ERR242 - Premature end of expression[1] (at position 4)\n"},
        {"a function", "sq(t) := t * t\nsq(3) + sq(4)\n", "25\n", ""},
        {"four parameters", "f(a, b, c, d) := a - b * c + d\nf(1, 2, 3, 4)\n", "-1\n", ""},
        {"a function sees variables when called", "k := 2\ng(x) := k * x\nk := 10\ng(3)\n", "30\n",
         ""},
        {"a parameter may not take a variable's name", "x := 100\nh(x) := x + 1\nx\n", "100\n",
         "varnel-calc: line 2: ERR179 - Illegal redefinition of variable 'x'\n"},
        {"functions call earlier functions", "sq(t) := t*t\nq(t) := sq(t) + 1\nq(2)\n", "5\n", ""},
        {"a function may not call itself", "f(n) := n <= 1 ? 1 : n * f(n - 1)\nf(3)\n", "",
         "varnel-calc: line 1: a function may not call itself: 'f' (at position 26)\n"
         "varnel-calc: line 2: ERR234 - Undefined symbol: 'f' (at position 1)\n"},
        {"a function is defined once", "f(x) := x\nf(x) := 2 * x\nf(5)\n", "5\n",
         "varnel-calc: line 2: name already taken: 'f' (a function is defined once, and not "
         "over a variable)\n"},
        {"comments and blank lines", "# a comment\n\n// another\n1 + 1 # after\n/* c */\n", "2\n",
         ""},
        {"constants stay constant", "pi := 3\npi\n", "3.141592653589793\n",
         "varnel-calc: line 1: ERR269 - Cannot assign value to const variable (at position 4)\n"},
    });
}

// Calculus inside a definition refers to the function being defined through its text, so
// nesting is bounded instead of refused.
TEST(Lines, RecursionThroughCalculusIsBounded) {
    const Outcome run = Lines("f(y) := integrate('f(t)', 't', 0, y)\nf(1)\n1\n");
    EXPECT_EQ("1\n", run.out);
    EXPECT_NE(std::string::npos, run.err.find("line 2: integrate: "));
    EXPECT_NE(std::string::npos, run.err.find("calculus nested more than 8 deep"));
    EXPECT_EQ(1, run.status);
}

TEST(Lines, CalculusAgainstExactValues) {
    const struct {
        const char* text;
        double exact;
        double tolerance;
    } cases[] = {
        {"integrate('x^2', 'x', 0, 3)", 9, 1e-12},
        {"integrate('exp(-x^2)', 'x', -inf, inf)", std::sqrt(M_PI), 1e-10},
        {"integrate('1/sqrt(x)', 'x', 0, 1)", 2, 1e-9},
        {"integrate('sin(t)', 't', pi, 0)", -2, 1e-12},
        {"derivative('sin(x)', 'x', 1)", std::cos(1.0), 1e-9},
        {"derivative('x^3', 'x', 2, 2)", 12, 1e-6},
        {"derivative('exp(x)', 'x', 0, 3)", 1, 1e-5},
        {"integrate('derivative(\\'u^2\\', \\'u\\', x)', 'x', 0, 1)", 1, 1e-8},
        {"solve('x^2 - 2', 'x', 0, 2)", std::sqrt(2.0), 4e-16},
        {"solve('cos(x) - x', 'x', 0, 1)", 0.73908513321516064166, 2e-16},
        {"solve('exp(x) - 10', 'x', 3, 2)", std::log(10.0), 1e-15},
        {"solve('sin(x)', 'x', -1, 2)", 0, 1e-300},
        {"solve('x^3 - 8', 'x', 0, 5)", 2, 1e-15},
        {"solve('x - 1', 'x', 1, 5)", 1, 0}, // a root at a bound is that bound
        {"minimize('(x - 1.5)^2 + 2', 'x', -10, 10)", 1.5, 1e-7},
        {"minimize('cos(x)', 'x', 2, 4)", M_PI, 1e-7},
        {"minimize('x', 'x', 0, 1)", 0, 1e-7}, // at a bound, approached from inside
        {"minimize('integrate(\\'u - 1\\', \\'u\\', 0, x)', 'x', 0, 3)", 1, 1e-7},
        {"solve('integrate(\\'u\\', \\'u\\', 0, x) - 2', 'x', 0, 5)", 2, 1e-12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Outcome run = Lines(std::string(c.text) + "\n", {"--digits=17"});
        ASSERT_EQ("", run.err);
        EXPECT_NEAR(c.exact, std::strtod(run.out.c_str(), nullptr), c.tolerance);
    }
    // derivative is exact where the text allows it: to the last bit on these, with the
    // kept variables as they are, and adaptive (close, not exact) through a defined
    // function or a vector index, where the exact route gives way.
    const Outcome exact =
        Lines("derivative('x^3', 'x', 2)\nderivative('x^3', 'x', 2, 3)\n"
              "k := 3\nderivative('exp(k*x)', 'x', 0)\n"
              "derivative('x^2', 'x', 1e154)\nderivative('exp(x)', 'x', 1e-9, 2)\n",
              {"--digits=17"});
    EXPECT_EQ("12\n6\n3\n2.0000000000000001e+154\n1.0000000010000001\n", exact.out) << exact.err;
    const Outcome fallback = Lines("cube(t) := t^3\nderivative('cube(x)', 'x', 2)\n"
                                   "derivative('var v[3] := {1, 2, 3}; v[x] * x', 'x', 1.5)\n");
    ASSERT_EQ("", fallback.err);
    const std::size_t second = fallback.out.find('\n') + 1;
    EXPECT_NEAR(12, std::strtod(fallback.out.c_str(), nullptr), 1e-6) << fallback.out;
    EXPECT_NEAR(2, std::strtod(fallback.out.c_str() + second, nullptr), 1e-6) << fallback.out;
    // The inner text sees what earlier lines defined.
    const Outcome defined = Lines("a := 2\nsq(t) := t * t\nintegrate('a * sq(x)', 'x', 0, 3)\n");
    EXPECT_EQ("18\n", defined.out);
    const Outcome root = Lines("c := 9\nsq(t) := t * t\nsolve('sq(x) - c', 'x', 0, 10)\n"
                               "minimize('sq(x - c)', 'x', 0, 20)\n");
    EXPECT_EQ("3\n", root.out.substr(0, root.out.find('\n') + 1)) << root.out;
    EXPECT_NEAR(9, std::strtod(root.out.c_str() + root.out.find('\n') + 1, nullptr), 1e-6);
}

TEST(Lines, CalculusFailuresSayWhy) {
    const struct {
        const char* line;
        const char* reason;
    } cases[] = {
        {"integrate('1/x', 'x', 0, 1)", "integrate: not converged: "},
        {"integrate('sin(1/x)/x^3', 'x', 0, 1)", "integrate: "},
        {"integrate('y', 'x', 0, 1)", "integrate: ERR234 - Undefined symbol: 'y'"},
        {"derivative('x', '1x', 0)", "derivative: the variable name '1x' is refused"},
        {"derivative('x', 'x', 0, 4)", "derivative: the order must be 1, 2 or 3"},
        {"integrate('fact(x)', 'x', 0, 30)", "integrate: fact(1"},
        {"solve('x^2 + 1', 'x', -1, 2)",
         "solve: no sign change: the text is 2 at x = -1 and 5 at x = 2; give bounds where its "
         "signs differ"},
        {"solve('1/x', 'x', -1, 1)", "solve: no result: the text gave NaN or an infinity"},
        {"solve('tan(x)', 'x', 1, 2)", "solve: the text changes sign at x = 1.57079632679"},
        {"solve('x < 1 ? -1 : 1', 'x', 0, 3)", "solve: the text changes sign at x = 1"},
        {"solve('x', 'x', -inf, 1)", "solve: the bounds must be finite"},
        {"minimize('x^2', 'x', 0, inf)", "minimize: the bounds must be finite"},
        {"minimize('log(x)', 'x', -1, 1)", "minimize: no result: the text gave NaN"},
        {"solve('y - x', 'x', 0, 1)", "solve: ERR234 - Undefined symbol: 'y'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const Outcome run = Lines(std::string(c.line) + "\n7\n");
        EXPECT_EQ("7\n", run.out);
        EXPECT_EQ(0u, run.err.find(std::string("varnel-calc: line 1: ") + c.reason)) << run.err;
        EXPECT_EQ(1, run.status);
    }
}

TEST(Lines, CountingFunctionsAreExact) {
    const struct {
        const char* text;
        const char* out;
    } cases[] = {
        {"fact(0)", "1"},           {"fact(18)", "6402373705728000"},
        {"comb(52, 5)", "2598960"}, {"comb(50, 25)", "126410606437752"},
        {"comb(5, 7)", "0"},        {"perm(10, 3)", "720"},
        {"gcd(-12, 18)", "6"},      {"lcm(4, 6)", "12"},
        {"lcm(0, 5)", "0"},         {"gcd(2^53, 2^52)", "4503599627370496"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Outcome run = Lines(std::string(c.text) + "\n", {"--digits=20"});
        EXPECT_EQ(std::string(c.out) + "\n", run.out);
        EXPECT_EQ("", run.err);
    }
    const struct {
        const char* text;
        const char* err;
    } refused[] = {
        {"fact(19)", "fact(19) exceeds 2^53"},
        {"fact(2.5)", "fact(2.5): the arguments must be whole numbers from 0 to 2^53"},
        {"fact(-1)", "fact(-1): the arguments must be whole numbers from 0 to 2^53"},
        {"comb(60, 30)", "comb(60, 30) exceeds 2^53"},
        {"perm(30, 20)", "perm(30, 20) exceeds 2^53"},
        {"lcm(2^52, 3)", "lcm(4503599627370496, 3) exceeds 2^53"},
        {"gcd(2^54, 2)", "gcd(18014398509481984, 2): the arguments must be whole numbers of"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.text);
        const Outcome run = Lines(std::string(c.text) + "\n");
        EXPECT_EQ("", run.out);
        EXPECT_EQ(0u, run.err.find(std::string("varnel-calc: line 1: ") + c.err)) << run.err;
    }
}

TEST(Numbers, DigitsShortestAndBase) {
    const struct {
        std::vector<std::string> args;
        const char* out;
    } cases[] = {
        {{"0.1+0.2"}, "0.30000000000000004441"},
        {{"--shortest", "0.1+0.2"}, "0.30000000000000004"},
        {{"--shortest", "0.00001"}, "1e-05"},
        {{"--shortest", "1/3"}, "0.3333333333333333"},
        {{"--shortest", "2^53"}, "9007199254740992"},
        {{"--shortest", "-0"}, "-0"},
        {{"--shortest", "-inf"}, "-inf"},
        {{"--digits=3", "pi"}, "3.14"},
        {{"--digits=1", "0.96"}, "1"},
        {{"--digits=20", "1/3"}, "0.33333333333333331483"},
        {{"--shortest", "--digits=5", "1/3"}, "0.33333"},
        {{"--digits=5", "--shortest", "1/3"}, "0.3333333333333333"},
        {{"--base=16", "255"}, "0xff"},
        {{"--base=2", "-5"}, "-0b101"},
        {{"--base=8", "64"}, "0o100"},
        {{"--base=16", "2^64 - 2^12"}, "0xfffffffffffff000"},
        {{"--base=16", "0.5"}, "0.5"},
        {{"--base=16", "--digits=3", "pi"}, "3.14"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const Outcome run = RunProgram(VARNEL_CALC, c.args);
        EXPECT_EQ(c.out, run.out);
        EXPECT_EQ("", run.err);
        EXPECT_EQ(0, run.status);
    }
    // Lines are printed shortest unless --digits says otherwise.
    EXPECT_EQ("0.30000000000000004\n1e-05\n", Lines("0.1+0.2\n0.00001\n").out);
    EXPECT_EQ("0.3\n", Lines("0.1+0.2\n", {"--digits=3"}).out);
    EXPECT_EQ("0.333\n0x10\n",
              RunProgramWithInput(VARNEL_CALC, {"-", "--digits=3", "--base=16"}, "1/3\n16\n").out);
    for (const char* bad : {"--digits=0", "--digits=21", "--digits=x", "--base=3", "--base="}) {
        SCOPED_TRACE(bad);
        const Outcome run = RunProgram(VARNEL_CALC, {bad, "1"});
        EXPECT_EQ("", run.out);
        EXPECT_EQ(
            0u, run.err.find(std::string("varnel-calc: --") + (bad[2] == 'd' ? "digits" : "base")));
        EXPECT_EQ(1, run.status);
    }
}

TEST(Arguments, JoinedAndUnknownOptions) {
    const struct {
        std::vector<std::string> args;
        const char* out;
        const char* err;
    } cases[] = {
        {{"1", "+", "2"}, "3", ""},
        {{"2", "*", "3"}, "6", ""},
        {{"--", "-1", "-", "1"}, "-2", ""},
        {{"--timeout=5", "2", "^", "10"}, "1024", ""},
        {{"--timeout", "0.5", "1"}, "", "varnel-calc: unknown option '--timeout' (see --help)\n"},
        {{"--Version"}, "", "varnel-calc: unknown option '--Version' (see --help)\n"},
        {{"-v"}, "", "varnel-calc: unknown option '-v' (see --help)\n"},
        {{"-V"}, "", "varnel-calc: unknown option '-V' (see --help)\n"},
        // What the user typed is echoed as one line of whole characters.
        {{"--ceil\x01\t-c\n"},
         "",
         "varnel-calc: unknown option '--ceil\\x01\\t-c\\n' (see --help)\n"},
        {{"--1"}, "1", ""},
        {{"-x"}, "", "varnel-calc: ERR234 - Undefined symbol: 'x' (at position 2)\n"},
        // The calculator's functions in argument mode, printed with the usual 20 digits.
        {{"integrate('x^2', 'x', 0, 3)"}, "9", ""},
        {{"fact(10)", "+", "COMB(5, 2)"}, "3628810", ""},
        // --shortest prints the digits the root's error estimate supports.
        {{"--shortest", "solve('x^2 - 2', 'x', 0, 2)"}, "1.41421356237309", ""},
        {{"fact(19)"},
         "",
         "varnel-calc: fact(19) exceeds 2^53, the largest exact whole number of a double\n"},
        // A text that only names them, or one without them, runs as it always has.
        {{"var fact := 2; fact * 3"}, "6", ""},
        {{"'fact(3)'[]"}, "7", ""},
        {{"ans"}, "", "varnel-calc: ERR234 - Undefined symbol: 'ans' (at position 1)\n"},
        // Options may follow "-" and "-i"; an expression may not.
        {{"-", "1+1"},
         "",
         "varnel-calc: unexpected argument '1+1' after - or -i, which read expressions from "
         "lines (see --help)\n"},
        {{"-i", "-"},
         "",
         "varnel-calc: unexpected argument '-' after - or -i, which read expressions from "
         "lines (see --help)\n"},
        {{"-", "--digits=0"},
         "",
         "varnel-calc: --digits needs a whole number from 1 to 20, as in --digits=6\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const Outcome run = RunProgram(VARNEL_CALC, c.args);
        EXPECT_EQ(c.out, run.out);
        EXPECT_EQ(c.err, run.err);
        EXPECT_EQ(c.err[0] == '\0' ? 0 : 1, run.status);
    }
}

// A child with standard input a pipe the test writes to.
struct Piped {
    pid_t pid = -1;
    int input = -1;
    int output = -1;
    int error = -1;
};

Piped Start(const std::vector<std::string>& args) {
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0)
        return {};
    Piped child;
    child.pid = fork();
    if (child.pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            close(fd);
        std::vector<char*> argv{const_cast<char*>(VARNEL_CALC)};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(VARNEL_CALC, argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    child.input = in[1];
    child.output = out[0];
    child.error = err[0];
    return child;
}

std::string ReadAll(int fd) {
    std::string all;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        all.append(buffer, static_cast<std::size_t>(n));
    return all;
}

// Reads from fd until text has appeared or 20 s have passed; returns what was read.
std::string ReadUntil(int fd, const std::string& text) {
    std::string all;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (all.find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        all.append(buffer, static_cast<std::size_t>(n));
    }
    return all;
}

bool Write(int fd, const std::string& text) {
    return write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// Runs "varnel-calc -" on input, sends Ctrl-C 300 ms after, then the line "a + 1": the
// interrupted line must fail with expectedError, and the line after it print 6 (input
// defines a := 5).
void ExpectInterruptStopsTheLine(const std::string& input, const std::string& expectedError) {
    Piped child = Start({"-"});
    ASSERT_GT(child.pid, 0);
    ASSERT_TRUE(Write(child.input, input));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(child.pid, SIGINT);
    const std::string err = ReadUntil(child.error, "\n");
    ASSERT_TRUE(Write(child.input, "a + 1\n"));
    close(child.input);
    const std::string out = ReadAll(child.output);
    int status = 0;
    waitpid(child.pid, &status, 0);
    EXPECT_EQ(expectedError, err);
    EXPECT_EQ("6\n", out);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(1, WEXITSTATUS(status));
    close(child.output);
    close(child.error);
}

// Ctrl-C stops the line being evaluated; the lines after it still run, and what earlier
// lines defined is kept.
TEST(Lines, InterruptStopsOneEvaluation) {
    ExpectInterruptStopsTheLine("a := 5\nvar i := 0; while (i < 1e18) { i += 1 }\n",
                                "varnel-calc: line 2: evaluation cancelled\n");
}

// Ctrl-C stops a line whatever it spends its time on: calls of defined functions, a
// calculus text, a definition's compile.
TEST(Lines, InterruptStopsEveryKindOfLine) {
    std::string chain = "f0(t) := t\n";
    for (int i = 1; i <= 40; ++i)
        chain += "f" + std::to_string(i) + "(t) := f" + std::to_string(i - 1) + "(t) + f" +
                 std::to_string(i - 1) + "(t)\n";
    for (const char* line : {"f40(1)", "integrate('f40(x)', 'x', 0, 1)",
                             "derivative('var j := 0; while (j < 1e18) { j += 1 }; x', 'x', 1)"}) {
        SCOPED_TRACE(line);
        ExpectInterruptStopsTheLine("a := 5\n" + chain + line + "\n",
                                    "varnel-calc: line 43: evaluation cancelled\n");
    }
}

// varnel-calc -i on a pseudo-terminal, as a user at a terminal runs it.
class Terminal {
public:
    // Starts the program with `option` and HOME set to `home`.
    Terminal(const std::string& home, const char* option = "-i") {
        pid_ = forkpty(&fd_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            setenv("HOME", home.c_str(), 1);
            setenv("TERM", "dumb", 1);
            execl(VARNEL_CALC, VARNEL_CALC, option, static_cast<char*>(nullptr));
            _exit(127);
        }
    }

    ~Terminal() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0)
            close(fd_);
    }

    bool Started() const { return pid_ > 0 && fd_ >= 0; }

    // Waits (20 s at most) for text in what the program has written and not yet been
    // expected; what came before it and the text are taken out. What came before is in
    // *before, or, on a time-out, everything that was read.
    bool Expect(const std::string& text, std::string* before = nullptr) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::size_t at;
        while ((at = pending_.find(text)) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= end) {
                if (before != nullptr)
                    *before = pending_;
                return false;
            }
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            char buffer[4096];
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n <= 0) { // the program has ended
                if (before != nullptr)
                    *before = pending_;
                return false;
            }
            pending_.append(buffer, static_cast<std::size_t>(n));
        }
        if (before != nullptr)
            *before = pending_.substr(0, at);
        pending_.erase(0, at + text.size());
        return true;
    }

    bool Send(const std::string& keys) {
        return write(fd_, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
    }

    // The exit status once the program has ended, or -1 (ended by a signal, or still
    // running after 20 s).
    int Wait() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= end)
                return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    std::string pending_;
};

const char kUp[] = "\x1b[A";
const char kLeft[] = "\x1b[D";

// A fresh home directory for one test, so that no history is shared.
std::string FreshHome(const char* name) {
    const std::string home = testing::TempDir() + "varnel_calc_home_" + name;
    std::string command = "rm -rf '" + home + "' && mkdir -p '" + home + "'";
    EXPECT_EQ(0, std::system(command.c_str()));
    return home;
}

// The prompt, values, a failure without a line number, Ctrl-C during an evaluation (the
// prompt comes back and what earlier lines defined is kept), and Ctrl-D.
TEST(Interactive, PromptValuesAndEnd) {
#ifndef VARNEL_HAVE_LIBEDIT
    // Without libedit the terminal echoes a line before the program reads it, so a Ctrl-C
    // sent on seeing the echo may come while the line is still unread (and is flushed).
    GTEST_SKIP() << "built without libedit: the echo does not mean the line was read";
#endif
    Terminal terminal(FreshHome("prompt"));
    ASSERT_TRUE(terminal.Started());
    std::string seen;
    ASSERT_TRUE(terminal.Expect("> ", &seen)) << seen;
    ASSERT_TRUE(terminal.Send("b := 4\r"));
    ASSERT_TRUE(terminal.Expect("> ", &seen)) << seen;
    EXPECT_EQ("b := 4\r\n", seen); // an assignment prints nothing
    ASSERT_TRUE(terminal.Send("b * b\r"));
    ASSERT_TRUE(terminal.Expect("> ", &seen)) << seen;
    EXPECT_EQ("b * b\r\n16\r\n", seen);
    ASSERT_TRUE(terminal.Send("nope\r"));
    ASSERT_TRUE(terminal.Expect("> ", &seen)) << seen;
    EXPECT_EQ(0u, seen.find("nope\r\nvarnel-calc: ERR234 - Undefined symbol: 'nope'")) << seen;
    EXPECT_EQ(std::string::npos, seen.find("line ")) << seen;
    ASSERT_TRUE(terminal.Send("var i := 0; while (i < 1e18) { i += 1 }\r"));
    // Once the line is read, Ctrl-C stops its evaluation, however soon it comes.
    ASSERT_TRUE(terminal.Expect("}\r\n", &seen)) << seen;
    ASSERT_TRUE(terminal.Send("\x03"));
    ASSERT_TRUE(terminal.Expect("> ", &seen)) << seen;
    EXPECT_NE(std::string::npos, seen.find("varnel-calc: evaluation cancelled\r\n")) << seen;
    ASSERT_TRUE(terminal.Send("ans + b\r"));
    ASSERT_TRUE(terminal.Expect("> ", &seen)) << seen;
    EXPECT_EQ("ans + b\r\n20\r\n", seen);
    ASSERT_TRUE(terminal.Send("\x04")); // Ctrl-D
    EXPECT_EQ(1, terminal.Wait());      // one line failed
}

// Ctrl-C at the prompt gives a new prompt; the program goes on.
TEST(Interactive, InterruptAtThePrompt) {
    Terminal terminal(FreshHome("interrupt"));
    ASSERT_TRUE(terminal.Started());
    std::string seen;
    ASSERT_TRUE(terminal.Expect("> ", &seen)) << seen;
    ASSERT_TRUE(terminal.Send("1 +"));
    ASSERT_TRUE(terminal.Expect("1 +", &seen)) << seen; // echoed: libedit reads the keys
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(terminal.Send("\x03")); // Ctrl-C
    ASSERT_TRUE(terminal.Expect("\r\n> ", &seen)) << seen;
    ASSERT_TRUE(terminal.Send("6 * 7\r"));
    ASSERT_TRUE(terminal.Expect("42\r\n", &seen)) << seen;
    ASSERT_TRUE(terminal.Expect("> ", &seen)) << seen;
    ASSERT_TRUE(terminal.Send("quit\r"));
    EXPECT_EQ(0, terminal.Wait());
}

// Lines are edited (the cursor moved back, a digit put in), the up arrow recalls earlier
// lines, and the history is kept in ~/.varnel_calc_history for the next run.
TEST(Interactive, EditingAndHistory) {
#ifndef VARNEL_HAVE_LIBEDIT
    GTEST_SKIP() << "built without libedit: lines are read as they are";
#endif
    const std::string home = FreshHome("history");
    std::string seen;
    {
        Terminal terminal(home, "--interactive");
        ASSERT_TRUE(terminal.Started());
        ASSERT_TRUE(terminal.Expect("> ", &seen)) << seen;
        // "12 * 3", the cursor moved back before " * 3", and a 0 put in: 120 * 3.
        // (On a terminal without cursor motion, libedit redraws the line after the prompt.)
        ASSERT_TRUE(terminal.Send(std::string("12 * 3") + kLeft + kLeft + kLeft + kLeft + "0\r"));
        ASSERT_TRUE(terminal.Expect("\r\n360\r\n> ", &seen)) << seen;
        ASSERT_TRUE(terminal.Send("7 - 2\r"));
        ASSERT_TRUE(terminal.Expect("\r\n5\r\n> ", &seen)) << seen;
        // Up twice: the line before last, run again with "+ 1" added.
        ASSERT_TRUE(terminal.Send(std::string(kUp) + kUp + " + 1\r"));
        ASSERT_TRUE(terminal.Expect("\r\n361\r\n> ", &seen)) << seen;
        ASSERT_TRUE(terminal.Send("quit\r"));
        EXPECT_EQ(0, terminal.Wait());
    }
    struct stat file = {};
    ASSERT_EQ(0, stat((home + "/.varnel_calc_history").c_str(), &file));
    EXPECT_EQ(0600u, file.st_mode & 0777u); // the user's lines are the user's alone
    {
        Terminal terminal(home);
        ASSERT_TRUE(terminal.Started());
        ASSERT_TRUE(terminal.Expect("> ", &seen)) << seen;
        // The last line of the run before, recalled and run again.
        ASSERT_TRUE(terminal.Send(std::string(kUp) + "\r"));
        ASSERT_TRUE(terminal.Expect("\r\n361\r\n> ", &seen)) << seen;
        ASSERT_TRUE(terminal.Send("\x04"));
        EXPECT_EQ(0, terminal.Wait());
    }
}

// Ctrl-C stops a line whatever it spends its time on, here a loop, 2^40 calls of functions
// of the lines, and a calculus text over such a function (which would otherwise run for
// seconds and print a value); after
// each the prompt comes back and what earlier lines defined is kept.
TEST(Interactive, InterruptStopsEveryKindOfLine) {
#ifndef VARNEL_HAVE_LIBEDIT
    GTEST_SKIP() << "built without libedit: the echo does not mean the line was read";
#endif
    Terminal terminal(FreshHome("interrupt_kinds"));
    ASSERT_TRUE(terminal.Started());
    std::string seen;
    ASSERT_TRUE(terminal.Expect("> ", &seen)) << seen;
    // f40 makes 2^40 calls; the integral below takes some thousands of f16's 2^16.
    std::vector<std::string> definitions{"k := 3", "f0(x) := x + 1"};
    for (int i = 1; i <= 40; ++i)
        definitions.push_back("f" + std::to_string(i) + "(x) := f" + std::to_string(i - 1) +
                              "(x) + f" + std::to_string(i - 1) + "(x)");
    for (const std::string& line : definitions) {
        ASSERT_TRUE(terminal.Send(line + "\r"));
        ASSERT_TRUE(terminal.Expect("> ", &seen)) << seen;
        EXPECT_EQ(line + "\r\n", seen); // a definition prints nothing
    }
    const char* const lines[] = {
        "var i := 0; while (i < 1e18) { i += 1 }",
        "f40(1)",
        "integrate('f16(x) * sin(1000 * x)', 'x', 0, 1)",
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        ASSERT_TRUE(terminal.Send(std::string(line) + "\r"));
        ASSERT_TRUE(terminal.Expect(std::string(line) + "\r\n", &seen)) << seen;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ASSERT_TRUE(terminal.Send("\x03"));
        ASSERT_TRUE(terminal.Expect("> ", &seen)) << seen;
        if (seen.compare(0, 2, "^C") == 0) // the terminal's echo of the key
            seen.erase(0, 2);
        EXPECT_EQ("varnel-calc: evaluation cancelled\r\n", seen);
        ASSERT_TRUE(terminal.Send("k * f2(1)\r"));
        ASSERT_TRUE(terminal.Expect("> ", &seen)) << seen;
        EXPECT_EQ("k * f2(1)\r\n24\r\n", seen);
    }
    ASSERT_TRUE(terminal.Send("quit\r"));
    EXPECT_EQ(1, terminal.Wait()); // three lines failed
}

TEST(Interactive, QuitEndsIt) {
    Terminal terminal(FreshHome("quit"), "--interactive");
    ASSERT_TRUE(terminal.Started());
    std::string seen;
    ASSERT_TRUE(terminal.Expect("> ", &seen)) << seen;
    ASSERT_TRUE(terminal.Send("1 + 1\r"));
    ASSERT_TRUE(terminal.Expect("2\r\n> ", &seen)) << seen;
    ASSERT_TRUE(terminal.Send("quit\r"));
    EXPECT_EQ(0, terminal.Wait());
}

// help at the prompt: the summary and one entry, a failure for an unknown name, and no value.
TEST(Interactive, HelpAndDegrees) {
    Terminal terminal(FreshHome("help"));
    ASSERT_TRUE(terminal.Started());
    std::string seen;
    ASSERT_TRUE(terminal.Expect("> ", &seen)) << seen;
    ASSERT_TRUE(terminal.Send("6 * 7\r"));
    ASSERT_TRUE(terminal.Expect("42\r\n> ", &seen)) << seen;
    ASSERT_TRUE(terminal.Send("help\r"));
    ASSERT_TRUE(terminal.Expect("varnel-calc(1).\r\n> ", &seen)) << seen;
    EXPECT_NE(std::string::npos, seen.find("Commands:   degrees radians precision help quit exit"))
        << seen;
    ASSERT_TRUE(terminal.Send("help deg\r"));
    ASSERT_TRUE(terminal.Expect("> ", &seen)) << seen;
    EXPECT_EQ(0u, seen.find("help deg\r\ndeg: ")) << seen;
    ASSERT_TRUE(terminal.Send("help sine\r"));
    ASSERT_TRUE(terminal.Expect("> ", &seen)) << seen;
    EXPECT_EQ("help sine\r\nvarnel-calc: help: no entry for 'sine' (help alone lists the names "
              "it knows)\r\n",
              seen);
    ASSERT_TRUE(terminal.Send("degrees\r"));
    ASSERT_TRUE(terminal.Expect("> ", &seen)) << seen;
    ASSERT_TRUE(terminal.Send("ans + sin(30)\r"));
    ASSERT_TRUE(terminal.Expect("> ", &seen)) << seen;
    EXPECT_EQ("ans + sin(30)\r\n42.5\r\n", seen);
    ASSERT_TRUE(terminal.Send("quit\r"));
    EXPECT_EQ(1, terminal.Wait()); // help sine failed
}

// help on the lines of "-": a summary that fits a terminal of 24 lines and 80 columns, an
// entry of one or two lines for every name it lists, and no value, so ans stays.
TEST(Lines, HelpListsNamesThatEachHaveAnEntry) {
    const Outcome summary = Lines("help\n");
    EXPECT_EQ("", summary.err);
    EXPECT_EQ(0, summary.status);
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = summary.out.find('\n', at)) != std::string::npos;
         at = end + 1)
        lines.push_back(summary.out.substr(at, end - at));
    EXPECT_LE(lines.size(), 22u) << summary.out; // with the prompt and the line typed
    // Every word of the lines that list names, and the prefixes of numbers.
    std::vector<std::string> names = {"0x", "0b", "0o"};
    std::string listed = "Operators:  Constants:  Functions:  Calculator: Commands:   ";
    bool listing = false;
    for (const std::string& line : lines) {
        EXPECT_LE(line.size(), 79u) << line;
        if (line.compare(0, 12, "            ") != 0)
            listing = listed.find(line.substr(0, 12)) != std::string::npos;
        if (!listing)
            continue;
        std::size_t at = 12;
        while (at < line.size()) {
            const std::size_t start = line.find_first_not_of(' ', at);
            if (start == std::string::npos)
                break;
            const std::size_t end = std::min(line.find(' ', start), line.size());
            names.push_back(line.substr(start, end - start));
            at = end;
        }
    }
    EXPECT_GT(names.size(), 100u);
    std::string input = "5\n";
    for (const std::string& name : names)
        input += "help " + name + "\n";
    input += "ans\n";
    const Outcome entries = Lines(input);
    EXPECT_EQ("", entries.err);
    EXPECT_EQ(0, entries.status);
    // Each entry names what it describes; none is longer than two lines.
    std::size_t at = entries.out.find('\n') + 1;
    EXPECT_EQ("5\n", entries.out.substr(0, at));
    std::size_t rest = 0;
    for (std::size_t from = at, end; (end = entries.out.find('\n', from)) != std::string::npos;
         from = end + 1)
        ++rest;
    EXPECT_LE(rest, 2 * names.size() + 1);
    EXPECT_GE(rest, names.size() + 1);
    EXPECT_EQ("5\n", entries.out.substr(entries.out.size() - 2)); // ans is the 5
    for (const std::string& name : names) {
        const Outcome one = Lines("help " + name + "\n");
        EXPECT_NE(std::string::npos, one.out.find(name)) << name << ": " << one.out;
    }
}

TEST(Lines, CommandsAreNotValues) {
    RunScripts({
        {"help with blanks and letter case", "7\n  help   ATAN2 \nans\n",
         "7\natan2(y, x): the angle of the point (x, y), whose signs give the quadrant;\n"
         "  in radians (or in degrees)\n7\n",
         ""},
        {"an unknown name", "7\nhelp sine\nans\n", "7\n7\n",
         "varnel-calc: line 2: help: no entry for 'sine' (help alone lists the names it knows)\n"},
        {"the unit changes and ans stays", "2\ndegrees\nans * cos(60)\nradians\nans\n", "2\n1\n1\n",
         ""},
        {"a command word inside an expression is a name", "var degrees := 3; degrees\n", "3\n", ""},
    });
}

// The functions of degrees mode: exact at the angles users know, zero exactly where the
// value is, the symmetries of whole angles bit for bit, and within 2 units in the last
// place of the exact value (computed in long double) on every quarter degree of two turns.
TEST(Degrees, ExactWhereKnownAndCloseElsewhere) {
    using namespace Varnel::Math::detail;
    const double half = std::sqrt(0.5);
    const double root3 = std::sqrt(3.0);
    const struct {
        double (*f)(double);
        double x, value;
    } known[] = {
        {SinDegrees, 0, 0},          {SinDegrees, 30, 0.5},      {SinDegrees, 45, half},
        {SinDegrees, 90, 1},         {SinDegrees, 150, 0.5},     {SinDegrees, 180, 0},
        {SinDegrees, 210, -0.5},     {SinDegrees, -90, -1},      {SinDegrees, 1e300, 0},
        {CosDegrees, 90, 0},         {CosDegrees, 60, 0.5},      {CosDegrees, 30, root3 / 2},
        {CosDegrees, 180, -1},       {CosDegrees, 270, 0},       {CosDegrees, -720, 1},
        {TanDegrees, 45, 1},         {TanDegrees, 60, root3},    {TanDegrees, 135, -1},
        {TanDegrees, 180, 0},        {TanDegrees, 90, INFINITY}, {TanDegrees, 270, -INFINITY},
        {SecDegrees, 60, 2},         {CscDegrees, 30, 2},        {CotDegrees, 45, 1},
        {CotDegrees, 90, 0},         {CotDegrees, 0, INFINITY},  {AsinDegrees, 0.5, 30},
        {AsinDegrees, -1, -90},      {AsinDegrees, half, 45},    {AcosDegrees, -1, 180},
        {AcosDegrees, 0, 90},        {AcosDegrees, -0.5, 120},   {AcosDegrees, root3 / 2, 30},
        {AtanDegrees, 1, 45},        {AtanDegrees, root3, 60},   {AtanDegrees, -INFINITY, -90},
        {SinDegrees, INFINITY, NAN}, {CosDegrees, NAN, NAN},     {AsinDegrees, 2, NAN},
    };
    for (const auto& k : known) {
        SCOPED_TRACE(k.x);
        const double value = k.f(k.x);
        if (std::isnan(k.value)) {
            EXPECT_TRUE(std::isnan(value));
        } else {
            EXPECT_EQ(k.value, value);
            EXPECT_FALSE(value == 0 && std::signbit(value)); // no -0
        }
    }
    EXPECT_EQ(135, Atan2Degrees(1, -1));
    EXPECT_EQ(-45, Atan2Degrees(-2, 2));
    EXPECT_EQ(180, Atan2Degrees(0, -3));
    EXPECT_EQ(-90, Atan2Degrees(-1, 0));
    EXPECT_EQ(90, Atan2Degrees(INFINITY, 1));

    const long double pi = 3.141592653589793238462643383279502884L;
    const auto ulps = [](double value, long double exact) {
        const double size = static_cast<double>(std::fabs(exact));
        return static_cast<double>(std::fabs(value - exact) /
                                   (std::nextafter(size, INFINITY) - size));
    };
    double worst = 0;
    for (int quarter = -2880; quarter <= 2880; ++quarter) {
        const double x = quarter * 0.25;
        const long double a = x * (pi / 180);
        const long double exact[] = {std::sin(a), std::cos(a), std::tan(a)};
        const double value[] = {SinDegrees(x), CosDegrees(x), TanDegrees(x)};
        for (int f = 0; f < 3; ++f) {
            if (std::fabs(exact[f]) < 1e-15L) {
                EXPECT_EQ(0, value[f]) << x; // a zero of the function is exactly 0
            } else if (std::isfinite(value[f])) {
                worst = std::max(worst, ulps(value[f], exact[f]));
            }
        }
        if (quarter % 4 == 0) {
            const double whole = quarter / 4;
            EXPECT_EQ(SinDegrees(whole), CosDegrees(90 - whole)) << whole;
            EXPECT_EQ(SinDegrees(whole) + 0.0, -SinDegrees(-whole) + 0.0) << whole;
        }
    }
    EXPECT_LE(worst, 2.0);
    worst = 0;
    for (int i = -999; i <= 999; ++i) {
        const double v = i / 1000.0;
        if (i != 0)
            worst = std::max(
                worst, ulps(AsinDegrees(v), std::asin(static_cast<long double>(v)) * 180 / pi));
        worst = std::max(worst,
                         ulps(AcosDegrees(v), std::acos(static_cast<long double>(v)) * 180 / pi));
        if (i != 0)
            worst = std::max(worst, ulps(AtanDegrees(v * 20),
                                         std::atan(static_cast<long double>(v * 20)) * 180 / pi));
    }
    EXPECT_LE(worst, 2.0);
}

// --- The library's Calculator: one session, as "-" and "-i" run it. ---

using Varnel::Math::Calculator;

// Runs the lines in order and returns the outcome of the last one, with its value or
// reason.
struct LastLine {
    Calculator::Outcome outcome = Calculator::Outcome::Nothing;
    double value = std::nan("");
    std::string reason;
};

LastLine RunAll(Calculator& calculator, const std::vector<std::string>& lines) {
    LastLine last;
    for (const std::string& line : lines) {
        last = LastLine();
        last.outcome = calculator.Run(line, &last.value, &last.reason);
    }
    return last;
}

// The value of a text in the session, or NaN where it fails.
double ValueIn(Calculator& calculator, const std::string& text) {
    double value = std::nan("");
    std::string reason;
    return calculator.Compute(text, &value, &reason) ? value : std::nan("");
}

// A function whose body is (or reduces to) a value the session keeps: ending the session
// once freed the kept value before the function that still held it.
TEST(SessionEnd, FunctionsOverKeptValuesEndCleanly) {
    const struct {
        const char* lines;
        const char* out;
    } cases[] = {
        {"a := 2\nf(t) := a\nf(1)\n", "2\n"},
        {"f(t) := ans\n5\nf(0)\n", "5\n5\n"},
        {"a := 2\nf(t) := {a}\nf(1)\n", "2\n"},
        {"a := 2\nf(t) := a;\n", ""},
        {"a := 1\nf(t) := a\ng(t) := f(t)\ng(0)\n", "1\n"},
        {"var s := 'abc'\nf(t) := s[]\nf(0)\n", "3\n"},
        {"var v[2] := {4, 5}\nf(t) := v[1]\nf(0)\n", "5\n"},
        {"const var k := 3\nf(t) := k\nf(0)\n", "3\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        const Outcome run = Lines(c.lines);
        EXPECT_EQ(c.out, run.out);
        EXPECT_EQ("", run.err);
        EXPECT_EQ(0, run.status); // a signal is not status 0
        // The library's calculator, destroyed here.
        std::vector<std::string> lines;
        std::string all = c.lines;
        for (std::size_t at; (at = all.find('\n')) != std::string::npos; all.erase(0, at + 1))
            lines.push_back(all.substr(0, at));
        {
            Calculator calculator;
            RunAll(calculator, lines);
        }
    }
}

// A line that fails leaves every variable, string, vector and ans as they were.
TEST(SessionLines, AFailedLineChangesNothing) {
    const struct {
        std::vector<std::string> before;
        const char* failing;
        const char* probe; // a text whose value shows the state
        double expected;   // NaN: the probe must fail (the name is not defined)
    } cases[] = {
        {{"a := 9"}, "a := 1; var i := 0; while (i < 1e18) { i += 1 }", "a", 9},
        {{"a := 9"}, "integrate('a := 3; 1/x', 'x', 0, 1)", "a", 9},
        {{"a := 9"}, "a := 4; fact(1000)", "a", 9},
        {{"5"}, "ans := 100; nope", "ans", 5},
        {{"5"}, "ans := 100; 1/", "ans", 5},
        {{"var s := 'ab'"}, "s := 'xyz'; nope", "s[]", 2},
        {{"var v[3] := {1, 2, 3}"}, "v[0] := 10; v := v * 2; nope", "sum(v)", 6},
        {{}, "q := 3; nope", "q", std::nan("")},
        {{}, "var w := 3; nope", "w", std::nan("")},
        {{}, "var t := 'x'; nope", "t[]", std::nan("")},
        {{"sq(t) := t * t", "a := 2"}, "a := 5; solve('sq(x) + a', 'x', 0, 1)", "a + sq(3)", 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing);
        Varnel::Math::Limits limits;
        limits.seconds = 0.3;
        Calculator calculator(limits);
        RunAll(calculator, c.before);
        const double answer = calculator.Answer();
        double value = -1;
        std::string reason;
        EXPECT_EQ(Calculator::Outcome::Failed, calculator.Run(c.failing, &value, &reason));
        EXPECT_FALSE(reason.empty());
        EXPECT_EQ(-1, value);
        EXPECT_EQ(answer, calculator.Answer());
        const double probe = ValueIn(calculator, c.probe);
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(probe)) << probe;
        else
            EXPECT_EQ(c.expected, probe);
    }
    // Compute leaves ans as it is, whether it succeeds or not.
    Calculator calculator;
    RunAll(calculator, {"7"});
    EXPECT_EQ(100, ValueIn(calculator, "ans := 100"));
    EXPECT_EQ(7, calculator.Answer());
    EXPECT_EQ(7, ValueIn(calculator, "ans"));
}

// Lines keep what the language declares, and a line that is an ordinary text gives what
// it gives as an argument.
TEST(SessionLines, KeepTheWholeLanguage) {
    RunScripts({
        {"a string is kept", "var s := 'ab'\ns[]\n", "2\n", ""},
        {"a string on its own line", "var s := 'ab'; s[]\n", "2\n", ""},
        {"a vector is kept", "var v[3] := {1, 2, 3}\nsum(v)\nv[2] * 2\n", "6\n6\n", ""},
        {"every assignment of a line", "b := 3; c := 4\nb + c\n", "4\n7\n", ""},
        {"a declaration again assigns", "var a := 3\nvar a := a + 2\na\n", "5\n", ""},
        {"a string declared again", "var s := 'ab'\nvar s := 'xyz'\ns[]\n", "3\n", ""},
        {"a string assigned and grown", "var s := 'ab'\ns := s + 'cd'\ns[]\n", "4\n", ""},
        {"a constant", "const var k := 5\nk * 2\n", "10\n", ""},
        {"a function over kept values", "var s := 'ab'\nf(t) := s[] * t\nf(3)\n", "6\n", ""},
        {"a vector in a function", "var v[2] := {1, 2}\ng(t) := v[1] + t\ng(1)\n", "3\n", ""},
        {"only the outer scope is kept", "for (var i := 0; i < 3; i += 1) { var j := i }\ni\n",
         "2\n", "varnel-calc: line 2: ERR234 - Undefined symbol: 'i' (at position 1)\n"},
        {"a use before assignment is not a definition", "z + 1; z := 2\n", "",
         "varnel-calc: line 1: ERR234 - Undefined symbol: 'z' (at position 1)\n"},
        {"a kept vector is not declared again", "var v[2] := {1, 2}\nvar v[2] := {3, 4}\nv[0]\n",
         "1\n",
         "varnel-calc: line 2: 'v' is a vector kept from an earlier line: assign it without var\n"},
    });
}

// One deadline for the line: calls of defined functions, calculus texts, definitions and
// the exact derivative all stop at the line's time limit, and at its cancellation.
const char* const kChain[] = {"f0(t) := t", "f1(t) := f0(t) + f0(t)"};

std::vector<std::string> Chain(int depth) {
    std::vector<std::string> lines(std::begin(kChain), std::end(kChain));
    for (int i = 2; i <= depth; ++i)
        lines.push_back("f" + std::to_string(i) + "(t) := f" + std::to_string(i - 1) + "(t) + f" +
                        std::to_string(i - 1) + "(t)");
    return lines;
}

const char* const kEndless[] = {
    "f30(1)",
    "integrate('f30(x)', 'x', 0, 1)",
    "integrate('var j := 0; while (j < 1e18) { j += 1 }; x', 'x', 0, 1)",
    "derivative('var j := 0; while (j < 1e18) { j += 1 }; x^2', 'x', 1)",
    "solve('f30(x) - 1', 'x', 0, 1)",
    "minimize('var j := 0; while (j < 1e18) { j += 1 }; x^2', 'x', -1, 1)",
    "var s := 'a'; s[] + f30(1)",
};

TEST(SessionLimits, EveryNestedOperationStopsAtTheLinesLimit) {
    for (const char* line : kEndless) {
        SCOPED_TRACE(line);
        Varnel::Math::Limits limits;
        limits.seconds = 0.3;
        Calculator calculator(limits);
        RunAll(calculator, Chain(30));
        const auto start = std::chrono::steady_clock::now();
        const LastLine last = RunAll(calculator, {line});
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(Calculator::Outcome::Failed, last.outcome);
        EXPECT_NE(std::string::npos, last.reason.find("time limit of 0.3 s exceeded"))
            << last.reason;
        EXPECT_LT(seconds, 5.0);
        // The session goes on.
        EXPECT_EQ(2, RunAll(calculator, {"f1(1)"}).value);
    }
}

TEST(SessionLimits, CancellationStopsEveryNestedOperation) {
    for (const char* line : kEndless) {
        SCOPED_TRACE(line);
        Varnel::Math::Cancellation stop;
        Varnel::Math::Limits limits;
        limits.cancellation = &stop;
        Calculator calculator(limits);
        RunAll(calculator, Chain(30));
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            stop.Cancel();
        });
        const auto start = std::chrono::steady_clock::now();
        const LastLine last = RunAll(calculator, {line});
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        canceller.join();
        EXPECT_EQ(Calculator::Outcome::Failed, last.outcome);
        EXPECT_NE(std::string::npos, last.reason.find("evaluation cancelled")) << last.reason;
        EXPECT_LT(seconds, 10.0);
        stop.Reset();
        EXPECT_EQ(2, RunAll(calculator, {"f1(1)"}).value);
    }
}

// A definition compiles under the limits, and its length is checked before the line is
// read; a definition a limit stopped leaves its name free.
TEST(SessionLimits, DefinitionsCompileUnderTheLimits) {
    Varnel::Math::Limits limits;
    limits.maxVectorSize = 100;
    limits.maxTextLength = 200;
    Calculator calculator(limits);
    const struct {
        std::string line;
        const char* reason;
    } cases[] = {
        {"f(t) := var w[1000] := {1}; w[0] + t",
         "Invalid vector size. Must be an integer in the range [0,100], size: 1000"},
        {"f(t) := t + " + std::string(300, '1'),
         "text of 312 bytes exceeds the limit of 200 bytes"},
        {"a := " + std::string(300, '('), "text of 305 bytes exceeds the limit of 200 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const LastLine last = RunAll(calculator, {c.line});
        EXPECT_EQ(Calculator::Outcome::Failed, last.outcome);
        EXPECT_NE(std::string::npos, last.reason.find(c.reason)) << last.reason;
        EXPECT_TRUE(std::isnan(ValueIn(calculator, "f(1)")));
    }
    EXPECT_EQ(Calculator::Outcome::Defined,
              RunAll(calculator, {"f(t) := var w[10] := {1}; w[0] + t"}).outcome);
    EXPECT_EQ(3, ValueIn(calculator, "f(2)"));
    // The time limit: a definition whose compile outlasts it fails.
    Varnel::Math::Limits timed;
    timed.seconds = 0.05;
    Calculator slow(timed);
    std::string body = "g(t) := t";
    for (int i = 0; i < 200000; ++i)
        body += " + t";
    const auto start = std::chrono::steady_clock::now();
    const LastLine last = RunAll(slow, {body});
    EXPECT_EQ(Calculator::Outcome::Failed, last.outcome);
    EXPECT_NE(std::string::npos, last.reason.find("time limit of 0.05 s exceeded")) << last.reason;
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);
}

// The text limit holds for the line as typed: a definition at the limit is defined, though
// the text its body compiles to is longer, and a calculus text inside a line at the limit
// is compiled; a byte more fails the line.
TEST(SessionLimits, TheTextLimitHoldsForTheLineAsTyped) {
    const struct {
        std::string line;
        std::size_t limit;
        Calculator::Outcome outcome;
        const char* check; // a text whose value is 3 after the line, or the line's reason
    } cases[] = {
        {"f(t) := t + 1", 13, Calculator::Outcome::Defined, "f(2)"},
        {"f(t, u) := t + u", 16, Calculator::Outcome::Defined, "f(1, 2)"},
        {"f(t) := t + 1", 12, Calculator::Outcome::Failed,
         "text of 13 bytes exceeds the limit of 12 bytes"},
        {"a := integrate('t', 't', 0, sqrt(6))", 36, Calculator::Outcome::Defined, "round(a)"},
        {"integrate('t', 't', 0, sqrt(6))", 30, Calculator::Outcome::Failed,
         "text of 31 bytes exceeds the limit of 30 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_EQ(c.limit, c.line.size() - (c.outcome == Calculator::Outcome::Failed ? 1 : 0));
        Varnel::Math::Limits limits;
        limits.maxTextLength = c.limit;
        Calculator calculator(limits);
        const LastLine last = RunAll(calculator, {c.line});
        EXPECT_EQ(c.outcome, last.outcome) << last.reason;
        if (c.outcome == Calculator::Outcome::Failed)
            EXPECT_EQ(c.check, last.reason);
        else
            EXPECT_EQ(3, ValueIn(calculator, c.check));
    }
}

// derivative takes the exact route where the text compiles on the variable with the kept
// variables and constants alone: there it is the derivative to the last bit. A text that
// calls a function lines defined or a counting function takes the adaptive route, close
// but not exact. A kept variable of the variable's name, in any letter case, is the
// variable there.
TEST(SessionLines, DerivativeIsExactWhereTheTextAllows) {
    const double cos1 = std::cos(1.0);
    const struct {
        std::vector<std::string> lines;
        double derivative;
        bool exact;
    } cases[] = {
        {{"const var c := 2", "derivative('c * sin(x)', 'x', 1)"}, 2 * cos1, true},
        {{"k := 2", "derivative('k * sin(x)', 'x', 1)"}, 2 * cos1, true},
        {{"K := 2", "derivative('k * sin(X)', 'x', 1)"}, 2 * cos1, true},
        {{"X := 5", "derivative('sin(x) * 2 + X', 'x', 1)"}, 2 * cos1 + 1, true},
        {{"sq(t) := t^2", "derivative('sin(x) * sq(2)', 'x', 1)"}, 4 * cos1, false},
        {{"derivative('sin(x) * fact(2)', 'x', 1)"}, 2 * cos1, false},
        {{"derivative('sin(x) * integrate(\\'1\\', \\'t\\', 0, 2)', 'x', 1)"}, 2 * cos1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.back());
        Calculator calculator;
        const LastLine last = RunAll(calculator, c.lines);
        ASSERT_EQ(Calculator::Outcome::Value, last.outcome) << last.reason;
        if (c.exact) {
            EXPECT_EQ(c.derivative, last.value);
        } else {
            EXPECT_NE(c.derivative, last.value);
            EXPECT_NEAR(c.derivative, last.value, 1e-9);
        }
    }
}

// A calculus variable named like a constant would read as the constant: it is refused.
TEST(SessionLines, CalculusVariablesNamedLikeConstantsAreRefused) {
    for (const char* line :
         {"integrate('pi', 'pi', 0, 1)", "solve('epsilon - 0.5', 'epsilon', 0, 1)",
          "minimize('(inf - 1)^2', 'inf', 0, 3)", "derivative('PI^2', 'Pi', 1)",
          "derivative('pi^2', 'pi', 1, 2)"}) {
        SCOPED_TRACE(line);
        Calculator calculator;
        const LastLine last = RunAll(calculator, {line});
        EXPECT_EQ(Calculator::Outcome::Failed, last.outcome);
        EXPECT_NE(std::string::npos, last.reason.find("is a constant's")) << last.reason;
    }
    // Other names are the variable, a kept variable's name included.
    Calculator calculator;
    EXPECT_EQ(0.5, RunAll(calculator, {"a := 9", "integrate('a', 'a', 0, 1)"}).value);
}

} // namespace

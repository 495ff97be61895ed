// SPDX-License-Identifier: MIT
// varnel-calc as a user runs it: standard output byte for byte, standard error, status.
#include "run_program.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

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

TEST(Program, OnlyTheFirstArgumentCounts) {
    const Outcome run = RunCalc({"1", "+", "2"});
    EXPECT_EQ("1", run.out);
    EXPECT_EQ(0, run.status);
    const Outcome broken = RunCalc({"2", "1+"});
    EXPECT_EQ("2", broken.out);
    EXPECT_EQ(0, broken.status);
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
         "varnel-calc: refused: swap cannot take a vector size (at position 11)\n"},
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

TEST(Program, WriteErrorIsReported) {
    const int full = open("/dev/full", O_WRONLY);
    if (full < 0)
        GTEST_SKIP() << "no /dev/full on this machine";
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(full, STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        char* const argv[] = {const_cast<char*>("varnel-calc"), const_cast<char*>("1/3"), nullptr};
        char* const env[] = {nullptr};
        execve(VARNEL_CALC, argv, env);
        _exit(127);
    }
    close(full);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(1, WEXITSTATUS(status));
}

} // namespace

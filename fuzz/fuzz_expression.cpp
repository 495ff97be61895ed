// SPDX-License-Identifier: MIT
// Fuzz target: the inputs drive every public operation except Integrate (3,000,000
// evaluations a call), the callback entry in each mode, and varnel-calc's path.
//
// The input is TEXT, optionally followed by parts separated by the byte 0x1f:
//   TEXT \x1f NAME \x1f VALUE \x1f KEY=VALUE \x1f KEY=VALUE ...
// A part that is missing takes its default: the name "x", the value 0.5, and the map
// {x: 0.5, y: 2}. Values are read as by std::from_chars ("1e300", "-inf", "nan").
//
// Besides running clean under the sanitizers, the operations must agree with each other;
// any disagreement aborts with the input's text:
//  - Compute succeeds exactly when Diagnose says nothing, and then leaves the value
//    Execute gives (bit for bit); when it fails, *result is untouched and Execute is NaN;
//  - Compute with x gives what Execute gives with the name "x", in the same way;
//  - the callback entry gives, bit for bit, what Execute gives for its mode;
//  - varnel-calc prints printf("%.20g") of Compute's value with status 0, or nothing
//    and "varnel-calc: " plus Diagnose's line on standard error with status 1.
#include "Expression.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <new>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

int VarnelCalcMain(int argc, char** argv);
void FuzzExpressionAllOperations(const std::uint8_t* data, std::size_t size);

namespace {

// What a result holds until an operation writes it.
const double kSentinel = -12345.5;

struct Input {
    std::string text;
    std::string name = "x";
    double value = 0.5;
    std::map<std::string, double> variables{{"x", 0.5}, {"y", 2}};
};

double ReadValue(const std::string& part, double fallback) {
    double value = fallback;
    const char* end = part.data() + part.size();
    if (std::from_chars(part.data(), end, value).ec != std::errc())
        return fallback;
    return value;
}

Input Split(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> parts(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0x1f)
            parts.emplace_back();
        else
            parts.back() += static_cast<char>(data[i]);
    }
    Input input;
    input.text = parts[0];
    if (parts.size() > 1)
        input.name = parts[1];
    if (parts.size() > 2)
        input.value = ReadValue(parts[2], input.value);
    if (parts.size() > 3) {
        input.variables.clear();
        for (std::size_t i = 3; i < parts.size(); ++i) {
            const std::size_t equals = parts[i].rfind('=');
            if (equals == std::string::npos)
                input.variables[parts[i]] = 1;
            else
                input.variables[parts[i].substr(0, equals)] =
                    ReadValue(parts[i].substr(equals + 1), 1);
        }
    }
    return input;
}

void Require(bool condition, const char* what, const std::string& text) {
    if (condition)
        return;
    std::fprintf(stderr, "fuzz_expression: %s\ntext: %s\n", what, text.c_str());
    std::abort();
}

bool SameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Compute's result against Execute's value for the same names.
void RequireAgreement(bool ok, double result, double untouched, double executed,
                      const std::string& text) {
    if (ok)
        Require(SameBits(result, executed), "Compute and Execute disagree", text);
    else
        Require(SameBits(result, untouched) && std::isnan(executed),
                "a failed Compute wrote its result, or Execute did not fail", text);
}

struct ProgramRun {
    int status;
    std::string out;
    std::string err;
};

std::string ReadBack(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    lseek(fd, 0, SEEK_SET);
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    return text;
}

// Runs varnel-calc's main with standard output and error sent to files in memory, so that
// the bytes are caught however the program writes them. The library calls it makes on
// the text have run before, in RunCore, with standard error in place for any report.
ProgramRun RunProgram(const std::string& argument) {
    std::cout.flush();
    std::fflush(nullptr);
    const int out = memfd_create("varnel-calc-stdout", 0);
    const int err = memfd_create("varnel-calc-stderr", 0);
    const int savedOut = dup(STDOUT_FILENO);
    const int savedErr = dup(STDERR_FILENO);
    Require(out >= 0 && err >= 0 && savedOut >= 0 && savedErr >= 0,
            "cannot redirect the program's output", argument);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    std::string name = "varnel-calc";
    std::string text = argument;
    char* argv[] = {name.data(), text.data(), nullptr};
    const int status = VarnelCalcMain(2, argv);
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    dup2(savedOut, STDOUT_FILENO);
    dup2(savedErr, STDERR_FILENO);
    close(savedOut);
    close(savedErr);
    return {status, ReadBack(out), ReadBack(err)};
}

// Compute, Execute and Diagnose on the text alone: every input takes this path.
struct Core {
    bool ok;
    double result;
    double open;
    std::string reason;
};

Core RunCore(Varnel::Math::Expression& expression, const std::string& text) {
    Core core{false, kSentinel, 0, {}};
    core.open = expression.Execute(text);
    core.ok = expression.Compute(text, &core.result);
    core.reason = expression.Diagnose(text);
    Require(core.ok == core.reason.empty(), "Compute and Diagnose disagree", text);
    RequireAgreement(core.ok, core.result, kSentinel, core.open, text);
    return core;
}

// One name: Execute with it, Compute with x, and the callback in mode 1.
void RunNamed(Varnel::Math::Expression& expression, const Input& in) {
    const std::string& text = in.text;
    const double named = expression.Execute(text, in.value, in.name);
    const double withX = expression.Execute(text, in.value, "x");
    double resultX = kSentinel;
    const bool okX = expression.Compute(text, in.value, &resultX);
    RequireAgreement(okX, resultX, kSentinel, withX, text);
    const GlobalExpressionStruct record{text, in.name, in.variables, 1};
    Require(
        SameBits(GlobalExpressionFunctionIn(in.value, const_cast<GlobalExpressionStruct*>(&record)),
                 named),
        "callback mode 1", text);
}

// The map: Execute with it, the callback in mode 2, and Compute with x, y and z.
void RunMapped(Varnel::Math::Expression& expression, const Input& in) {
    const std::string& text = in.text;
    const double mapped = expression.Execute(text, in.variables);
    GlobalExpressionStruct record{text, in.name, in.variables, 2};
    Require(SameBits(GlobalExpressionFunctionIn(in.value, &record), mapped), "callback mode 2",
            text);
    double r = 0;
    expression.Compute(text, in.value, 2, &r);
    expression.Compute(text, in.value, 2, 3, &r);
}

void RunDerivatives(Varnel::Math::Expression& expression, const Input& in) {
    expression.Derivative(in.text, in.value, in.name, in.variables);
    expression.DerivativeSecond(in.text, in.value, in.name, in.variables);
    expression.DerivativeThird(in.text, in.value, in.name, in.variables);
}

// varnel-calc on the text, the callback without variables, and the null cases.
void RunProgramPath(Varnel::Math::Expression& expression, const Input& in, const Core& core) {
    const std::string& text = in.text;
    GlobalExpressionStruct record{text, in.name, in.variables, 0};
    Require(SameBits(GlobalExpressionFunctionIn(in.value, &record), core.open), "callback mode 0",
            text);
    record.mode = 7; // any mode but 1 and 2 offers no variables
    Require(SameBits(GlobalExpressionFunctionIn(in.value, &record), core.open), "callback mode 7",
            text);
    Require(std::isnan(GlobalExpressionFunctionIn(in.value, nullptr)), "callback without record",
            text);
    Require(!expression.Compute(text, nullptr), "Compute accepted a null result", text);

    // The program sees the text only up to a zero byte, as an argument would.
    if (text.find('\0') != std::string::npos)
        return;
    const ProgramRun run = RunProgram(text);
    if (core.ok) {
        char printed[64];
        std::snprintf(printed, sizeof printed, "%.20g", core.result);
        Require(run.status == 0 && run.out == printed && run.err.empty(),
                "varnel-calc did not print the value", text);
    } else {
        Require(run.status == 1 && run.out.empty() &&
                    run.err == "varnel-calc: " + core.reason + "\n",
                "varnel-calc did not report the failure", text);
    }
}

const int kGroups = 4;

// Runs the core and then group `group` of the operations, or all groups when group < 0.
void Run(const Input& in, int group) {
    Varnel::Math::Expression expression;
    const Core core = RunCore(expression, in.text);
    if (group < 0 || group == 0)
        RunNamed(expression, in);
    if (group < 0 || group == 1)
        RunMapped(expression, in);
    if (group < 0 || group == 2)
        RunDerivatives(expression, in);
    if (group < 0 || group == 3)
        RunProgramPath(expression, in, core);
}

// A text may ask for more memory than there is; the library then throws std::bad_alloc,
// which is its documented answer.
void RunGuarded(const std::uint8_t* data, std::size_t size, int group) {
    try {
        Run(Split(data, size), group);
    } catch (const std::bad_alloc&) {
    }
}

} // namespace

// While fuzzing, each input takes the core and one group of operations, chosen by its
// length, so that an input costs a handful of calls instead of twenty.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    RunGuarded(data, size, static_cast<int>(size % kGroups));
    return 0;
}

// The replay takes every group for each input.
void FuzzExpressionAllOperations(const std::uint8_t* data, std::size_t size) {
    RunGuarded(data, size, -1);
}

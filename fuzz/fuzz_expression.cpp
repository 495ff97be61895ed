// SPDX-License-Identifier: MIT
// Fuzz target: the inputs drive every public operation except Integrate (3,000,000
// evaluations a call), the callback entry in each mode, and varnel-calc's path.
//
// The input is TEXT, optionally followed by parts separated by the byte 0x1f:
//   TEXT \x1f NAME \x1f VALUE \x1f KEY=VALUE \x1f KEY=VALUE ...
// A part that is missing takes its default: the name "x", the value 0.5, and the map
// {x: 0.5, y: 2}. Values are read as by std::from_chars ("1e300", "-inf", "nan").
//
// Every input is compiled and evaluated once by the core, Compute(TEXT, &result). The
// input's last byte then chooses one group of further operations (its remainder by the
// number of groups) and, in groups that have more than one, which variant runs (the
// quotient). Most of the engine is reached by the core alone; a group adds one to three
// compilations, where running every operation took about twenty. The replay of the
// corpus runs every group and every variant on each input.
//
// Besides running clean under the sanitizers, the operations must agree with each other;
// any disagreement aborts with the input's text. In the core, a failed Compute leaves
// *result untouched. Then, by group:
//  - Diagnose: says nothing exactly when Compute succeeds, and else one line;
//  - Execute: gives Compute's value bit for bit, or NaN when Compute fails;
//  - the callback in mode 0 or in another mode without variables: the same as Execute; a
//    null record gives NaN, and Compute refuses a null result;
//  - Compute with x gives what Execute gives with the name "x", in the same way;
//  - the callback in mode 1 gives, bit for bit, what Execute gives with the name;
//  - the callback in mode 2 gives what Execute gives with the map; Compute with x and y,
//    or with x, y and z, runs;
//  - the first, second or third derivative runs;
//  - a Function of the text runs at a few points, differentiates (also exactly) and integrates
//    adaptively, putting its variable back, and is copied; CompileError is one line;
//  - a Function of x and y that takes the fast path gives the bits the engine gives (NaN
//    as NaN) at special points through operator() and Evaluate, and the same integral;
//  - varnel-calc prints printf("%.20g") of Compute's value with status 0, or nothing
//    and "varnel-calc: " plus Diagnose's line on standard error with status 1 (an option
//    word is passed after "--"; "-", which reads standard input, is left out).
#include "CommandLine.h"
#include "Expression.h"
#include "Function.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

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

// Runs varnel-calc's unit (what main calls) with standard output and error sent to files in memory,
// so that the bytes are caught however the program writes them. The library calls it makes on the
// text have run before, in RunCore, with standard error in place for any report.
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
    // An option word, or a text that looks like one, is an expression only after "--".
    std::string name = "varnel-calc";
    std::string endOfOptions = "--";
    std::string text = argument;
    char* plain[] = {name.data(), text.data(), nullptr};
    char* quoted[] = {name.data(), endOfOptions.data(), text.data(), nullptr};
    const bool isOption = Varnel::Math::cli::IsOptionWord(text.c_str()) ||
                          Varnel::Math::cli::LooksLikeOption(text.c_str());
    const int status =
        isOption ? Varnel::Math::cli::Run(3, quoted) : Varnel::Math::cli::Run(2, plain);
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    dup2(savedOut, STDOUT_FILENO);
    dup2(savedErr, STDERR_FILENO);
    close(savedOut);
    close(savedErr);
    return {status, ReadBack(out), ReadBack(err)};
}

// What the core found: whether Compute succeeded and what it left in its result.
struct Core {
    bool ok;
    double result;

    // Whether a value of Execute or of the callback without variables agrees: Compute's
    // value bit for bit, or a NaN when Compute failed.
    bool Agrees(double value) const { return ok ? SameBits(value, result) : std::isnan(value); }
};

// The one compilation and evaluation that every input takes.
Core RunCore(Varnel::Math::Expression& expression, const std::string& text) {
    Core core{false, kSentinel};
    core.ok = expression.Compute(text, &core.result);
    Require(core.ok || SameBits(core.result, kSentinel), "a failed Compute wrote its result", text);
    return core;
}

// A reason is one line: the program prints it as one, after "varnel-calc: ".
void RequireOneLine(const std::string& reason, const std::string& text) {
    Require(reason.find('\n') == std::string::npos, "Diagnose gave more than one line", text);
}

void RunDiagnose(Varnel::Math::Expression& expression, const Input& in, const Core& core) {
    const std::string reason = expression.Diagnose(in.text);
    Require(core.ok == reason.empty(), "Compute and Diagnose disagree", in.text);
    RequireOneLine(reason, in.text);
}

void RunExecute(Varnel::Math::Expression& expression, const Input& in, const Core& core) {
    Require(core.Agrees(expression.Execute(in.text)), "Compute and Execute disagree", in.text);
}

// The callback without variables: mode 0, or any mode but 1 and 2 (variant 1), which
// offer no variables either. A null record and a null result are refused on the way.
void RunCallbackOpen(const Input& in, const Core& core, int variant) {
    Varnel::Math::Expression expression;
    GlobalExpressionStruct record{in.text, in.name, in.variables, variant == 0 ? 0 : 7};
    Require(core.Agrees(GlobalExpressionFunctionIn(in.value, &record)),
            variant == 0 ? "callback mode 0" : "callback mode 7", in.text);
    Require(std::isnan(GlobalExpressionFunctionIn(in.value, nullptr)), "callback without record",
            in.text);
    Require(!expression.Compute(in.text, nullptr), "Compute accepted a null result", in.text);
}

// Compute with x against Execute with the name "x".
void RunComputeX(Varnel::Math::Expression& expression, const Input& in) {
    const double withX = expression.Execute(in.text, in.value, "x");
    double resultX = kSentinel;
    const bool okX = expression.Compute(in.text, in.value, &resultX);
    RequireAgreement(okX, resultX, kSentinel, withX, in.text);
}

// Execute with the input's name against the callback in mode 1.
void RunNamed(Varnel::Math::Expression& expression, const Input& in) {
    const double named = expression.Execute(in.text, in.value, in.name);
    const GlobalExpressionStruct record{in.text, in.name, in.variables, 1};
    Require(
        SameBits(GlobalExpressionFunctionIn(in.value, const_cast<GlobalExpressionStruct*>(&record)),
                 named),
        "callback mode 1", in.text);
}

// The map: Execute with it against the callback in mode 2, then Compute with x and y
// (variant 0) or with x, y and z (variant 1).
void RunMapped(Varnel::Math::Expression& expression, const Input& in, int variant) {
    const double mapped = expression.Execute(in.text, in.variables);
    GlobalExpressionStruct record{in.text, in.name, in.variables, 2};
    Require(SameBits(GlobalExpressionFunctionIn(in.value, &record), mapped), "callback mode 2",
            in.text);
    double r = 0;
    if (variant == 0)
        expression.Compute(in.text, in.value, 2, &r);
    else
        expression.Compute(in.text, in.value, 2, 3, &r);
}

// The first, second or third derivative, by variant.
void RunDerivative(Varnel::Math::Expression& expression, const Input& in, int variant) {
    if (variant == 0)
        expression.Derivative(in.text, in.value, in.name, in.variables);
    else if (variant == 1)
        expression.DerivativeSecond(in.text, in.value, in.name, in.variables);
    else
        expression.DerivativeThird(in.text, in.value, in.name, in.variables);
}

// The text compiled once as a Function of x (or of the input's name and x, with the map as
// constants): evaluated at a few points, differentiated, integrated adaptively and copied.
// Every calculus operation puts the first variable back; a text that does not compile
// says why in one line.
void RunFunction(const Input& in, int variant) {
    std::vector<std::string> names{"x"};
    if (variant == 1 && in.name != "x")
        names.insert(names.begin(), in.name);
    try {
        Varnel::Math::Function f(in.text, names,
                                 variant == 1 ? in.variables : std::map<std::string, double>());
        const double points[] = {in.value, 0, -1.5};
        for (double point : points)
            f(point);
        f.Set(names[0], in.value);
        const double before = f.Get(names[0]);
        f.Derivative(in.value);
        f.DerivativeAdaptive(in.value, 1 + variant);
        if (variant == 0)
            f.IntegrateAdaptive(0, 1, 1e-6);
        f.DerivativeExact(in.value, 1 + variant);
        Require(SameBits(before, f.Get(names[0])), "a calculus operation moved the variable",
                in.text);
        // The exact route's value part is the double engine's, bit for bit; compared on two
        // fresh copies, since local vectors keep what earlier evaluations left in them.
        const std::vector<double> at(names.size(), in.value);
        std::vector<double> gradient(names.size());
        const double exact = Varnel::Math::Function(f).Gradient(at.data(), gradient.data());
        if (!std::isnan(exact))
            Require(SameBits(exact, Varnel::Math::Function(f)(at)),
                    "the exact route's value differs from the engine's", in.text);
        // A copy compiles anew; local vectors declared without a value keep what earlier
        // evaluations left in them, so its values may differ from the original's.
        Varnel::Math::Function copy(f);
        copy();
    } catch (const Varnel::Math::CompileError& e) {
        RequireOneLine(e.what(), in.text);
    }
}

// The text as a Function of x and y twice, on the fast path and forced onto the engine:
// both compile or neither does, and where the first takes the fast path every point
// gives the same bits (any NaN for a NaN). Variant 1 adds the integral.
bool SameValue(double engine, double fast) {
    return std::isnan(engine) ? std::isnan(fast) : SameBits(engine, fast);
}

void RunFastPath(const Input& in, int variant) {
    using Varnel::Math::Function;
    const std::vector<std::string> names{"x", "y"};
    std::unique_ptr<Function> fast;
    std::unique_ptr<Function> engine;
    try {
        fast = std::make_unique<Function>(in.text, names);
    } catch (const Varnel::Math::CompileError&) {
    }
    Function::ForceEngine(true);
    try {
        engine = std::make_unique<Function>(in.text, names);
    } catch (const Varnel::Math::CompileError&) {
    }
    Function::ForceEngine(false);
    Require(!fast == !engine, "the fast path and the engine disagree on compiling", in.text);
    if (!fast || !fast->FastPath())
        return;
    const double inf = std::numeric_limits<double>::infinity();
    const double points[] = {in.value, 0.0,    -0.0, -1.5,
                             2.0,      inf,    -inf, std::numeric_limits<double>::quiet_NaN(),
                             1e300,    5e-324, -7.0};
    const std::size_t count = sizeof points / sizeof points[0];
    for (double y : {2.0, in.value, -0.0}) {
        double results[count];
        for (std::size_t i = 0; i < count; ++i)
            Require(SameValue((*engine)(points[i], y), (*fast)(points[i], y)),
                    "the fast path and the engine disagree", in.text);
        fast->Evaluate(points, results, count);
        for (std::size_t i = 0; i < count; ++i)
            Require(SameValue((*engine)(points[i], y), results[i]),
                    "Evaluate on the fast path and the engine disagree", in.text);
    }
    if (variant == 1)
        Require(SameValue(engine->Integrate(-1, in.value), fast->Integrate(-1, in.value)),
                "Integrate on the fast path and the engine disagree", in.text);
}

// varnel-calc on the text, against the core and Diagnose.
void RunProgramPath(Varnel::Math::Expression& expression, const Input& in, const Core& core) {
    const std::string& text = in.text;
    // The program sees the text only up to a zero byte, as an argument would; "-" makes it
    // read standard input instead.
    if (text.find('\0') != std::string::npos || text == "-")
        return;
    const ProgramRun run = RunProgram(text);
    if (core.ok) {
        char printed[64];
        std::snprintf(printed, sizeof printed, "%.20g", core.result);
        Require(run.status == 0 && run.out == printed && run.err.empty(),
                "varnel-calc did not print the value", text);
    } else {
        const std::string reason = expression.Diagnose(text);
        RequireOneLine(reason, text);
        Require(run.status == 1 && run.out.empty() && run.err == "varnel-calc: " + reason + "\n",
                "varnel-calc did not report the failure", text);
    }
}

enum Group {
    kDiagnose,
    kExecute,
    kCallbackOpen,
    kComputeX,
    kNamed,
    kMapped,
    kDerivative,
    kFunction,
    kFastPath,
    kProgram,
    kGroups
};

// How many variants each group has.
int Variants(int group) {
    switch (group) {
    case kCallbackOpen:
    case kMapped:
        return 2;
    case kDerivative:
        return 3;
    case kFunction:
    case kFastPath:
        return 2;
    default:
        return 1;
    }
}

void RunGroup(Varnel::Math::Expression& expression, const Input& in, const Core& core, int group,
              int variant) {
    switch (group) {
    case kDiagnose:
        return RunDiagnose(expression, in, core);
    case kExecute:
        return RunExecute(expression, in, core);
    case kCallbackOpen:
        return RunCallbackOpen(in, core, variant);
    case kComputeX:
        return RunComputeX(expression, in);
    case kNamed:
        return RunNamed(expression, in);
    case kMapped:
        return RunMapped(expression, in, variant);
    case kDerivative:
        return RunDerivative(expression, in, variant);
    case kFunction:
        return RunFunction(in, variant);
    case kFastPath:
        return RunFastPath(in, variant);
    default:
        return RunProgramPath(expression, in, core);
    }
}

// The group every input runs when the environment variable VARNEL_FUZZ_GROUP names one
// (diagnose, execute, callback, compute-x, named, mapped, derivative, function,
// fast-path, program), to spend a campaign on one comparison; -1 when it is unset.
int ForcedGroup() {
    static const int forced = [] {
        static const char* const names[kGroups] = {
            "diagnose", "execute",    "callback", "compute-x", "named",
            "mapped",   "derivative", "function", "fast-path", "program"};
        const char* value = std::getenv("VARNEL_FUZZ_GROUP");
        for (int group = 0; value != nullptr && group < kGroups; ++group)
            if (std::strcmp(value, names[group]) == 0)
                return group;
        return -1;
    }();
    return forced;
}

// Runs the core and then the group and variant that `selector` chooses, or every group
// and variant when selector < 0.
void Run(const Input& in, int selector) {
    Varnel::Math::Expression expression;
    const Core core = RunCore(expression, in.text);
    if (selector >= 0) {
        const int group = ForcedGroup() >= 0 ? ForcedGroup() : selector % kGroups;
        RunGroup(expression, in, core, group, selector / kGroups % Variants(group));
        return;
    }
    for (int group = 0; group < kGroups; ++group)
        for (int variant = 0; variant < Variants(group); ++variant)
            RunGroup(expression, in, core, group, variant);
}

// A text may ask for more memory than there is; the library then throws std::bad_alloc,
// which is its documented answer.
void RunGuarded(const std::uint8_t* data, std::size_t size, int selector) {
    try {
        Run(Split(data, size), selector);
    } catch (const std::bad_alloc&) {
    }
}

} // namespace

// While fuzzing, the input's last byte chooses the group; the empty input takes group 0.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    RunGuarded(data, size, size == 0 ? 0 : data[size - 1]);
    return 0;
}

// The replay takes every group for each input.
void FuzzExpressionAllOperations(const std::uint8_t* data, std::size_t size) {
    RunGuarded(data, size, -1);
}

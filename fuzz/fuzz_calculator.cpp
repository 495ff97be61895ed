// SPDX-License-Identifier: MIT
// Fuzz target: one calculator session. The input is a few lines (up to 8, split at '\n'),
// run one after another through one Calculator, which is then destroyed; its last line is
// also run through Compute. A line "degrees" or "radians" sets the unit of angles instead.
// The calculator's limits bound every line (0.5 s, 4,096 bytes, vectors of 100,000
// elements, strings of 100,000 bytes), so an input ends in a few seconds.
//
// Besides running clean under the sanitizers (the end of the session, when the defined
// functions and everything the lines kept are freed, included), every line must keep
// the calculator's promises; a broken one aborts with the input's text:
//  - a Value line makes its value ans; a Nothing or Failed line leaves ans (a Defined
//    line may assign it: ans := 10), and only a Value line writes the value;
//  - a Failed line gives a reason, and leaves every variable as it was: the session
//    evaluates "ans" and each line's first name to the same bits before and after it;
//  - Compute leaves ans as it was.
#include "Calculator.h"
#include "Limits.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

void FuzzCalculatorSession(const std::uint8_t* data, std::size_t size);

namespace {

const double kSentinel = -12345.5;
const std::size_t kMaxLines = 8;

void Require(bool condition, const char* what, const std::string& text) {
    if (condition)
        return;
    std::fprintf(stderr, "fuzz_calculator: %s\nline: %s\n", what, text.c_str());
    std::abort();
}

bool SameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The first name of a line (where a variable would be), or an empty string.
std::string FirstName(const std::string& line) {
    std::size_t at = 0;
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
        ++at;
    if (line.compare(at, 4, "var ") == 0)
        at += 4;
    while (at < line.size() && line[at] == ' ')
        ++at;
    const std::size_t start = at;
    while (at < line.size() &&
           (std::isalnum(static_cast<unsigned char>(line[at])) || line[at] == '_'))
        ++at;
    if (at == start || !std::isalpha(static_cast<unsigned char>(line[start])))
        return {};
    return line.substr(start, at - start);
}

// The value of a name in the session as Compute reads it, or a NaN where it has none.
double Read(Varnel::Math::Calculator& calculator, const std::string& name) {
    double value = std::nan("");
    std::string reason;
    if (!name.empty())
        calculator.Compute(name, &value, &reason);
    return value;
}

void RunSession(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> lines(1);
    for (std::size_t i = 0; i < size && lines.size() <= kMaxLines; ++i) {
        if (data[i] == '\n')
            lines.emplace_back();
        else
            lines.back() += static_cast<char>(data[i]);
    }
    if (lines.size() > kMaxLines)
        lines.resize(kMaxLines);
    Varnel::Math::Limits limits;
    limits.seconds = 0.5;
    limits.maxTextLength = 4096;
    limits.maxVectorSize = 100000;
    limits.maxStringLength = 100000;
    Varnel::Math::Calculator calculator(limits);
    using Outcome = Varnel::Math::Calculator::Outcome;
    for (const std::string& line : lines) {
        // varnel-calc's commands for the unit of angles, for the lines after them.
        if (line == "degrees" || line == "radians") {
            calculator.SetDegrees(line == "degrees");
            continue;
        }
        const double answer = calculator.Answer();
        const std::string name = FirstName(line);
        const double named = Read(calculator, name);
        double value = kSentinel;
        std::string reason;
        const Outcome outcome = calculator.Run(line, &value, &reason);
        if (outcome == Outcome::Value) {
            Require(SameBits(value, calculator.Answer()), "a value did not become ans", line);
            continue;
        }
        Require(SameBits(value, kSentinel), "a line without a value wrote one", line);
        // A definition may assign ans itself (ans := 10).
        if (outcome == Outcome::Defined)
            continue;
        Require(SameBits(answer, calculator.Answer()), "a failed or empty line changed ans", line);
        if (outcome != Outcome::Failed)
            continue;
        Require(!reason.empty(), "a failed line gave no reason", line);
        const double after = Read(calculator, name);
        Require(SameBits(named, after) || (std::isnan(named) && std::isnan(after)),
                "a failed line changed a variable", line);
    }
    const double answer = calculator.Answer();
    double value = kSentinel;
    std::string reason;
    calculator.Compute(lines.back(), &value, &reason);
    Require(SameBits(answer, calculator.Answer()), "Compute changed ans", lines.back());
}

void RunGuarded(const std::uint8_t* data, std::size_t size) {
    try {
        RunSession(data, size);
    } catch (const std::bad_alloc&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    RunGuarded(data, size);
    return 0;
}

void FuzzCalculatorSession(const std::uint8_t* data, std::size_t size) {
    RunGuarded(data, size);
}

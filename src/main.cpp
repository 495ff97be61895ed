// SPDX-License-Identifier: MIT
// varnel-calc: evaluates its first argument and prints the value with up to 20
// significant digits and no line break; with "-" it evaluates every line of standard
// input instead and prints each value on a line of its own. CommandLine.h reads the
// arguments and holds the --help and --version texts.
//
// Exit status 0 after printing the value (or "Add arguments" when no argument is
// given); 1 when the text does not compile, faults while it runs, or the process runs
// out of memory, with one line on standard error and nothing on standard output. With
// "-", a line that fails is reported and the run goes on; the status is 1 when any did.
//
// Output goes through C stdio rather than iostreams: a program that never touches the
// iostreams does not set up the standard streams and their locales at start-up, which
// is a large part of what a run costs. "%.20g" is what an ostream with precision 20
// writes for a double, so the bytes are the same.
#include "CommandLine.h"
#include "Expression.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include <sys/types.h>

namespace {

using Varnel::Math::Expression;

// Standard error is unbuffered: the line goes out in pieces, as it did through cerr.
int Fail(const std::string& reason) {
    std::fputs("varnel-calc: ", stderr);
    std::fwrite(reason.data(), 1, reason.size(), stderr);
    std::fputc('\n', stderr);
    return 1;
}

int FailToWrite() {
    return Fail("cannot write the result to standard output");
}

bool Print(const char* text) {
    return std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0;
}

// Each value is flushed as soon as it is known, so that a program that writes a line to
// "varnel-calc -" and waits for the answer gets it, and so that values and failures
// appear in the order of the lines when standard output and error go to one place.
bool PrintValue(double value, const char* end) {
    return std::printf("%.20g%s", value, end) >= 0 && std::fflush(stdout) == 0;
}

// The one way a text is evaluated, for the argument and for every line of standard
// input: true with the value, or false with the reason in *reason.
bool EvaluateText(Expression& expression, const std::string& text, double* value,
                  std::string* reason) {
    try {
        if (expression.Compute(text, value))
            return true;
        *reason = expression.Diagnose(text);
    } catch (const std::bad_alloc&) {
        *reason = "out of memory";
    } catch (const std::exception& e) {
        *reason = e.what();
    } catch (...) {
        *reason = "unexpected error";
    }
    return false;
}

int EvaluateArgument(Expression& expression, const char* text) {
    double value = 0.0;
    std::string reason;
    if (!EvaluateText(expression, text, &value, &reason))
        return Fail(reason);
    return PrintValue(value, "") ? 0 : FailToWrite();
}

// A line holding nothing but what the engine skips as white space is not an expression.
bool IsBlank(const std::string& line) {
    return line.find_first_not_of(" \t\r\v\f\b") == std::string::npos;
}

// Lines are read whole, however long, and counted from 1 (blank ones too) so that a
// failure names the line an editor shows.
int EvaluateLines(Expression& expression) {
    char* data = nullptr; // getline's buffer, grown as lines need
    std::size_t capacity = 0;
    const std::unique_ptr<char*, void (*)(char**)> freeBuffer(&data,
                                                              [](char** p) { std::free(*p); });
    bool anyFailed = false;
    unsigned long number = 0;
    ssize_t length;
    while ((length = getline(&data, &capacity, stdin)) >= 0) {
        ++number;
        std::string line(data, static_cast<std::size_t>(length));
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        if (IsBlank(line))
            continue;
        double value = 0.0;
        std::string reason;
        if (!EvaluateText(expression, line, &value, &reason)) {
            Fail("line " + std::to_string(number) + ": " + reason);
            anyFailed = true;
        } else if (!PrintValue(value, "\n")) {
            return FailToWrite();
        }
    }
    if (std::ferror(stdin))
        return Fail("cannot read standard input");
    return anyFailed ? 1 : 0;
}

int Run(int argc, char** argv) {
    namespace cli = Varnel::Math::cli;
    const cli::Invocation invocation = cli::ParseArguments(argc, argv);
    Expression expression;
    if (invocation.timeoutSeconds > 0) {
        Varnel::Math::Limits limits;
        limits.seconds = invocation.timeoutSeconds;
        expression.SetLimits(limits);
    }
    switch (invocation.action) {
    case cli::Action::ShowHelp:
        return Print(cli::UsageText()) ? 0 : Fail("cannot write to standard output");
    case cli::Action::ShowVersion:
        return Print(cli::VersionText()) ? 0 : Fail("cannot write to standard output");
    case cli::Action::EvaluateOne:
        return EvaluateArgument(expression, invocation.expression);
    case cli::Action::EvaluateLines:
        return EvaluateLines(expression);
    case cli::Action::Refuse:
        return Fail(invocation.error);
    case cli::Action::AskForArguments:
        break;
    }
    std::fputs("Add arguments", stdout);
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        return Fail("out of memory");
    } catch (...) {
        return Fail("unexpected error");
    }
}

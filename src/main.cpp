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

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include <sys/time.h>
#include <sys/types.h>
#include <unistd.h>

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

// The last resort of --timeout: the library ends an evaluation within a few milliseconds
// of its limit, but should some path of the engine ever miss its checks, a timer armed for
// the limit plus a grace of 5 % and 10 ms writes the time-limit line and ends the program
// with status 1. The line is written beforehand, so that the handler only calls write
// and _exit.
class Backstop {
public:
    explicit Backstop(double seconds) : seconds_(seconds) {
        if (seconds_ > 0) {
            struct sigaction action = {};
            action.sa_handler = &Backstop::Fire;
            sigemptyset(&action.sa_mask);
            sigaction(SIGALRM, &action, nullptr);
        }
    }

    // Arms the timer for one text; prefix goes between "varnel-calc: " and the reason.
    void Arm(const std::string& prefix) {
        if (!(seconds_ > 0))
            return;
        const int length =
            std::snprintf(line_, sizeof line_, "varnel-calc: %stime limit of %g s exceeded\n",
                          prefix.c_str(), seconds_);
        length_ = length < 0 ? 0 : std::min<std::size_t>(length, sizeof line_ - 1);
        const double after = seconds_ * 1.05 + 0.01;
        itimerval timer = {};
        const double whole = after < 1e8 ? after : 1e8;
        timer.it_value.tv_sec = static_cast<time_t>(whole);
        timer.it_value.tv_usec = static_cast<suseconds_t>((whole - timer.it_value.tv_sec) * 1e6);
        setitimer(ITIMER_REAL, &timer, nullptr);
    }

    void Disarm() {
        if (!(seconds_ > 0))
            return;
        itimerval timer = {};
        setitimer(ITIMER_REAL, &timer, nullptr);
    }

private:
    static void Fire(int) {
        const ssize_t written = write(STDERR_FILENO, line_, length_);
        static_cast<void>(written);
        _exit(1);
    }

    static char line_[128];
    static std::size_t length_;
    const double seconds_;
};

char Backstop::line_[128];
std::size_t Backstop::length_ = 0;

// The one way a text is evaluated, for the argument and for every line of standard
// input: true with the value, or false with the reason in *reason. The text is compiled
// and evaluated once for both.
// The program's evaluator: the library's object with the limits of the command line, and
// the backstop of its time limit.
struct Evaluator {
    Expression expression;
    Backstop backstop;
};

bool EvaluateText(Evaluator& evaluator, const std::string& text, const std::string& prefix,
                  double* value, std::string* reason) {
    struct Disarm {
        Backstop& backstop;
        ~Disarm() { backstop.Disarm(); }
    };
    try {
        evaluator.backstop.Arm(prefix);
        const Disarm disarm{evaluator.backstop};
        if (evaluator.expression.Compute(text, value, reason))
            return true;
    } catch (const std::bad_alloc&) {
        *reason = "out of memory";
    } catch (const std::exception& e) {
        *reason = e.what();
    } catch (...) {
        *reason = "unexpected error";
    }
    return false;
}

int EvaluateArgument(Evaluator& evaluator, const char* text) {
    double value = 0.0;
    std::string reason;
    if (!EvaluateText(evaluator, text, "", &value, &reason))
        return Fail(reason);
    return PrintValue(value, "") ? 0 : FailToWrite();
}

// A line holding nothing but what the engine skips as white space is not an expression.
bool IsBlank(const std::string& line) {
    return line.find_first_not_of(" \t\r\v\f\b") == std::string::npos;
}

// Lines are read whole, however long, and counted from 1 (blank ones too) so that a
// failure names the line an editor shows.
int EvaluateLines(Evaluator& evaluator) {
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
        const std::string where = "line " + std::to_string(number) + ": ";
        if (!EvaluateText(evaluator, line, where, &value, &reason)) {
            Fail(where + reason);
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
    Evaluator evaluator{Expression(), Backstop(invocation.timeoutSeconds)};
    Varnel::Math::Limits limits;
    limits.seconds = invocation.timeoutSeconds;
    limits.maxVectorSize = invocation.maxVectorSize;
    limits.maxStringLength = invocation.maxStringLength;
    evaluator.expression.SetLimits(limits);
    switch (invocation.action) {
    case cli::Action::ShowHelp:
        return Print(cli::UsageText()) ? 0 : Fail("cannot write to standard output");
    case cli::Action::ShowVersion:
        return Print(cli::VersionText()) ? 0 : Fail("cannot write to standard output");
    case cli::Action::EvaluateOne:
        return EvaluateArgument(evaluator, invocation.expression);
    case cli::Action::EvaluateLines:
        return EvaluateLines(evaluator);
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

// SPDX-License-Identifier: MIT
// How close to its time limit a call ends, for every heavy text (tests/heavy_texts.h)
// through every operation of the library and through varnel-calc --timeout in argument
// and "-" mode: the wall time of each, its excess over the limit, and whether it is within
// 10 % of the limit plus 20 ms. The time-bound test asserts the outcome with a generous
// bound; this table gives the figure.
//
//   limits_table [PATH-TO-VARNEL-CALC [SECONDS]]    defaults: none (library only), 0.5
//
// The exit status is 1 when a call ran past 10 % + 20 ms or did not fail.
#include "../tests/heavy_texts.h"
#include "../tests/child_process.h"
#include "Expression.h"
#include "Function.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <sys/mman.h>

namespace {

using Varnel::Math::CompileError;
using Varnel::Math::Expression;
using Varnel::Math::Function;
using Varnel::Math::Limits;

struct Operation {
    const char* name;
    std::function<bool(const std::string&, const Limits&)> fails; // true: failure value
    bool once;                                                     // one evaluation
};

// A Function's construction and its call each run under the limit: the construction is
// timed apart (the row "Function construction"), and this times the call alone. A text
// that does not compile fails here at once.
double constructionSeconds = 0;

double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool FunctionFails(const std::string& text, const Limits& limits,
                   const std::function<bool(Function&)>& use) {
    const auto start = std::chrono::steady_clock::now();
    try {
        Function f(text, {"x"}, {}, {}, limits);
        constructionSeconds = Since(start);
        return use(f);
    } catch (const CompileError&) {
        constructionSeconds = Since(start);
        return true;
    }
}

Expression Limited(const Limits& limits) {
    Expression e;
    e.SetLimits(limits);
    return e;
}

std::vector<Operation> Operations() {
    return {
        {"Compute",
         [](const std::string& t, const Limits& l) {
             double r;
             return !Limited(l).Compute(t, 0.5, &r);
         },
         true},
        {"Execute",
         [](const std::string& t, const Limits& l) {
             return std::isnan(Limited(l).Execute(t, 0.5, "x"));
         },
         true},
        {"Derivative",
         [](const std::string& t, const Limits& l) {
             return std::isnan(Limited(l).Derivative(t, 0.5, "x"));
         },
         false},
        {"DerivativeThird",
         [](const std::string& t, const Limits& l) {
             return std::isnan(Limited(l).DerivativeThird(t, 0.5, "x"));
         },
         false},
        {"Integrate",
         [](const std::string& t, const Limits& l) {
             return std::isnan(Limited(l).Integrate(t, 0, "x", 0, 1));
         },
         false},
        {"Function()",
         [](const std::string& t, const Limits& l) {
             return FunctionFails(t, l, [](Function& f) { return std::isnan(f(0.5)); });
         },
         true},
        {"Evaluate",
         [](const std::string& t, const Limits& l) {
             return FunctionFails(t, l, [](Function& f) {
                 const double in[8] = {0.5, 0.6, 0.7, 0.8, 0.9, 1.0, 1.1, 1.2};
                 double out[8];
                 f.Evaluate(in, out, 8);
                 return std::isnan(out[7]);
             });
         },
         false},
        {"IntegrateAdaptive",
         [](const std::string& t, const Limits& l) {
             return FunctionFails(
                 t, l, [](Function& f) { return std::isnan(f.IntegrateAdaptive(0, 1).value); });
         },
         false},
        {"DerivativeAdaptive",
         [](const std::string& t, const Limits& l) {
             return FunctionFails(
                 t, l, [](Function& f) { return std::isnan(f.DerivativeAdaptive(0.5).value); });
         },
         false},
        {"NamesIn",
         [](const std::string& t, const Limits& l) {
             try {
                 Varnel::Math::NamesIn(t, l);
                 return false;
             } catch (const CompileError&) {
                 return true;
             }
         },
         true},
    };
}

// The program on one text; true when it failed with the time-limit line.
bool ProgramFails(const char* calc, const std::string& text, double seconds, bool lines) {
    const std::string timeout = "--timeout=" + std::to_string(seconds);
    std::vector<std::string> argv{calc, timeout, lines ? "-" : text};
    int input = -1;
    if (lines) {
        input = memfd_create("stdin", 0);
        const std::string line = text + "\n";
        if (input < 0 || write(input, line.data(), line.size()) != ssize_t(line.size()) ||
            lseek(input, 0, SEEK_SET) != 0)
            return false;
    }
    const child::Outcome run =
        child::Run(calc, argv, {}, [input] { input >= 0 && dup2(input, STDIN_FILENO); });
    if (input >= 0)
        close(input);
    return run.status == 1 && run.err.find("time limit of") != std::string::npos &&
           run.err.find('\n') == run.err.size() - 1;
}

} // namespace

int main(int argc, char** argv) {
    const char* calc = argc > 1 ? argv[1] : nullptr;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 0.5;
    const double allowed = seconds * 1.1 + 0.02;
    Limits limits;
    limits.seconds = seconds;

    int bad = 0;
    double worst = 0;
    auto report = [&](const char* text, const char* operation, double elapsed, bool failed) {
        const bool within = elapsed <= allowed;
        bad += !within || !failed;
        worst = std::max(worst, elapsed - seconds);
        std::printf("%-28s %-20s %7.3f s  %+7.1f ms  %s%s\n", text, operation, elapsed,
                    (elapsed - seconds) * 1e3, within ? "within" : "OVER",
                    failed ? "" : "  (did not fail)");
        std::fflush(stdout);
    };
    for (const heavy::Text& text : heavy::Texts()) {
        bool reportedConstruction = false;
        for (const Operation& operation : Operations()) {
            if ((text.cost == heavy::Cost::Repeated && operation.once) ||
                (std::string(operation.name) == "NamesIn" && text.cost != heavy::Cost::Compile))
                continue;
            constructionSeconds = 0;
            const auto start = std::chrono::steady_clock::now();
            const bool failed = operation.fails(text.text, limits);
            const double elapsed = Since(start);
            if (constructionSeconds > 0 && !reportedConstruction) {
                report(text.name, "Function construction", constructionSeconds,
                       text.cost != heavy::Cost::Compile || failed);
                reportedConstruction = true;
            }
            report(text.name, operation.name, elapsed - constructionSeconds, failed);
        }
        if (calc == nullptr || text.cost == heavy::Cost::Repeated)
            continue;
        const std::string program = "var x := 0.5; " + text.text;
        for (const bool lines : {false, true}) {
            if (!lines && program.size() > 100000)
                continue; // longer than one argument may be
            const auto start = std::chrono::steady_clock::now();
            const bool failed = ProgramFails(calc, program, seconds, lines);
            report(text.name, lines ? "varnel-calc -" : "varnel-calc TEXT", Since(start), failed);
        }
    }
    std::printf("limit %g s; allowed %.3f s; largest excess %+.1f ms; %d over or not failed\n",
                seconds, allowed, worst * 1e3, bad);
    return bad == 0 ? 0 : 1;
}

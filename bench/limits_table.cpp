// SPDX-License-Identifier: MIT
// How close to its time limit a call ends, for every heavy text (tests/heavy_texts.h)
// through every operation of the library and through varnel-calc --timeout in argument
// and "-" mode, and then for each kind of call of its own: a Calculator line with a loop,
// a chain of defined functions, nested calculus in a line, the exact derivatives, a loop
// around a slow user function under a limit of 5 s (checks 20 ms apart, longer than the
// coarse clock's helper stays awake untouched), and a call that declares 1.6 GB and must
// give it back within its limit. It prints the wall time of each, its excess over the
// limit, and whether it is within 10 % of the limit plus 20 ms. The time-bound test asserts
// the outcome with a generous bound; this table gives the figure.
//
//   limits_table [PATH-TO-VARNEL-CALC [SECONDS [calls]]]
//
// defaults: none (library only), 0.5; "calls" runs the calls of their own kinds alone.
//
// The exit status is 1 when a call ran past 10 % + 20 ms or did not fail.
#include "Calculator.h"
#include "Function.h"

#include "../tests/child_process.h"
#include "../tests/heavy_texts.h"
#include "../tests/limited_operations.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <sys/mman.h>

namespace {

using Varnel::Math::Limits;

double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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

// A call of its own kind, under a limit of `seconds` (the table's limit where 0); fails says
// whether it gave its failure value, and writes the time of the call itself, without the
// set-up that is not under the limit (the Calculator's earlier lines, a construction).
struct Call {
    const char* name;
    double seconds;
    std::function<bool(const Limits&)> fails;
};

const char* const kEndless = "var i := x; while (i < 1) { i *= 1 }; i";

// Lines run on one Calculator; true when the last one failed and every other did not.
bool LastLineFails(const Limits& limits, const std::vector<std::string>& before,
                   const std::string& last, double* seconds) {
    Varnel::Math::Calculator calculator(limits);
    double value = 0;
    std::string reason;
    for (const std::string& line : before)
        if (calculator.Run(line, &value, &reason) == Varnel::Math::Calculator::Outcome::Failed)
            return false;
    const auto start = std::chrono::steady_clock::now();
    const bool failed =
        calculator.Run(last, &value, &reason) == Varnel::Math::Calculator::Outcome::Failed;
    *seconds = Since(start);
    return failed && reason.find("time limit") != std::string::npos;
}

// A chain of definitions that call each other twice: f26(1) makes 2^26 calls of f0, some
// seconds of work.
std::vector<std::string> Chain() {
    std::vector<std::string> lines{"f0(t) := sin(t) + 1"};
    for (int i = 1; i <= 26; ++i)
        lines.push_back("f" + std::to_string(i) + "(t) := f" + std::to_string(i - 1) + "(t) + f" +
                        std::to_string(i - 1) + "(t + 1)");
    return lines;
}

std::vector<Call> Calls(double* measured) {
    using Varnel::Math::Function;
    const Varnel::Math::UserFunctions slow =
        Varnel::Math::UserFunctions().Add("slow", [](double v) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return v;
        });
    auto timed = [measured](const std::function<bool()>& call) {
        const auto start = std::chrono::steady_clock::now();
        const bool failed = call();
        *measured = Since(start);
        return failed;
    };
    return {
        {"Calculator line, loop", 0,
         [=](const Limits& l) { return LastLineFails(l, {"x := 0.5"}, kEndless, measured); }},
        {"Calculator, chain of f()", 0,
         [=](const Limits& l) { return LastLineFails(l, Chain(), "f26(1)", measured); }},
        {"Calculator, nested calculus", 0,
         [=](const Limits& l) {
             return LastLineFails(
                 l, {},
                 "integrate('integrate(\\'var s := 0; for (var i := 0; i < 20000; i += 1) "
                 "{ s += sin(i * t) }; s\\', \\'t\\', 0, 1) * u', 'u', 0, 1)",
                 measured);
         }},
        {"DerivativeExact, loop", 0,
         [=](const Limits& l) {
             Function f(kEndless, {"x"}, {}, {}, l);
             return timed([&] { return !f.DerivativeExact(0.5).converged; });
         }},
        {"DerivativeExact, vector", 0,
         [=](const Limits& l) {
             // 160 MB to zero as doubles while constructing, four times as much as Jets at
             // the first call, which must fit in that call's time with the loop after it.
             Function f("var v[20000000]; while (v[1] < 1) {}; v[1] + x", {"x"}, {}, {}, l);
             return timed([&] { return !f.DerivativeExact(0.5).converged; });
         }},
        {"Gradient, loop", 0,
         [=](const Limits& l) {
             Function f(std::string(kEndless) + " + y", {"x", "y"}, {}, {}, l);
             const double at[2] = {0.5, 1};
             double gradient[2];
             return timed([&] { return std::isnan(f.Gradient(at, gradient)); });
         }},
        {"slow user function loop", 5,
         [=](const Limits& l) {
             Function f("var i := 0; while (i < 1) { slow(x) }; i", {"x"}, {}, slow, l);
             return timed([&] { return std::isnan(f(1)); });
         }},
        {"Execute, 1.6 GB vector", 2,
         [=](const Limits& l) {
             Varnel::Math::Expression e;
             e.SetLimits(l);
             return timed([&] {
                 return std::isnan(
                     e.Execute("var v[2e8] := [x]; while (v[1] > 0) {}; v[0]", 1, "x"));
             });
         }},
    };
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
    const bool callsAlone = argc > 3 && std::string(argv[3]) == "calls";
    for (const heavy::Text& text : callsAlone ? std::vector<heavy::Text>() : heavy::Texts()) {
        bool reportedConstruction = false;
        for (const heavy::Operation& operation : heavy::Operations()) {
            if (!operation.Applies(text))
                continue;
            heavy::ConstructionSeconds() = 0;
            const auto start = std::chrono::steady_clock::now();
            const bool failed = operation.fails(text.text, limits);
            const double elapsed = Since(start);
            const double construction = heavy::ConstructionSeconds();
            if (construction > 0 && !reportedConstruction) {
                report(text.name, "Function construction", construction,
                       text.cost != heavy::Cost::Compile || failed);
                reportedConstruction = true;
            }
            report(text.name, operation.name, elapsed - construction, failed);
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
    // The calls of their own kinds, each under its limit.
    double measured = 0;
    for (const Call& call : Calls(&measured)) {
        Limits own = limits;
        own.seconds = call.seconds > 0 ? call.seconds : seconds;
        measured = 0;
        bool failed = false;
        try {
            failed = call.fails(own);
        } catch (const std::exception& e) {
            // A construction over the limit on a loaded machine: the call itself never ran.
            ++bad;
            std::printf("%-28s %-20s could not run: %s\n", call.name, "its own", e.what());
            continue;
        }
        const bool within = measured <= own.seconds * 1.1 + 0.02;
        bad += !within || !failed;
        std::printf("%-28s %-20s %7.3f s  %+7.1f ms  %s%s  (limit %g s)\n", call.name, "its own",
                    measured, (measured - own.seconds) * 1e3, within ? "within" : "OVER",
                    failed ? "" : "  (did not fail)", own.seconds);
        std::fflush(stdout);
    }
    std::printf("limit %g s; allowed %.3f s; largest excess of the heavy texts %+.1f ms; "
                "%d over or not failed\n",
                seconds, allowed, worst * 1e3, bad);
    return bad == 0 ? 0 : 1;
}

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
#include "../tests/child_process.h"
#include "../tests/heavy_texts.h"
#include "../tests/limited_operations.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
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
    std::printf("limit %g s; allowed %.3f s; largest excess %+.1f ms; %d over or not failed\n",
                seconds, allowed, worst * 1e3, bad);
    return bad == 0 ? 0 : 1;
}

// SPDX-License-Identifier: MIT
#include "CommandLine.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#ifndef VARNEL_VERSION
#error "VARNEL_VERSION must be defined to the project version (see CMakeLists.txt)"
#endif

namespace Varnel {
namespace Math {
namespace cli {

namespace {

bool Is(const char* argument, const char* word) {
    return std::strcmp(argument, word) == 0;
}

const char kTimeout[] = "--timeout=";

bool IsTimeout(const char* argument) {
    return std::strncmp(argument, kTimeout, sizeof kTimeout - 1) == 0;
}

// The whole value must be a number of seconds above 0 ("0.5", "2", "1e-3").
bool ReadSeconds(const char* text, double* seconds) {
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(value > 0) || std::isinf(value))
        return false;
    *seconds = value;
    return true;
}

} // namespace

bool IsOptionWord(const char* argument) {
    return Is(argument, "--help") || Is(argument, "-h") || Is(argument, "--version") ||
           Is(argument, "--") || Is(argument, "-") || IsTimeout(argument);
}

Invocation ParseArguments(int argc, char** argv) {
    Invocation invocation;
    bool optionsEnded = false;
    for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
        const char* argument = argv[i];
        if (!optionsEnded) {
            if (Is(argument, "--help") || Is(argument, "-h")) {
                invocation.action = Action::ShowHelp;
                return invocation;
            }
            if (Is(argument, "--version")) {
                invocation.action = Action::ShowVersion;
                return invocation;
            }
            if (Is(argument, "--")) {
                optionsEnded = true;
                continue;
            }
            if (IsTimeout(argument)) {
                if (!ReadSeconds(argument + sizeof kTimeout - 1, &invocation.timeoutSeconds)) {
                    invocation.action = Action::Refuse;
                    invocation.error = "--timeout needs a number of seconds above 0, as in "
                                       "--timeout=0.5";
                    return invocation;
                }
                continue;
            }
        }
        if (Is(argument, "-")) {
            invocation.action = Action::EvaluateLines;
            return invocation;
        }
        invocation.action = Action::EvaluateOne;
        invocation.expression = argument;
        return invocation;
    }
    return invocation;
}

const char* UsageText() {
    return "Usage: varnel-calc [--timeout=SECONDS] [--] EXPRESSION\n"
           "  or:  varnel-calc [--timeout=SECONDS] -\n"
           "  or:  varnel-calc --help | --version\n"
           "Evaluate a mathematical expression and print its value with up to 20\n"
           "significant digits and no line break.\n"
           "\n"
           "  -            read expressions from standard input, one per line, and print\n"
           "               each value on a line of its own; blank lines are skipped\n"
           "  --timeout=SECONDS\n"
           "               give up on an expression that takes longer than SECONDS\n"
           "               (compiling and evaluating), as a failure\n"
           "  --           end of options: the next argument is the expression\n"
           "  -h, --help   print this help and exit\n"
           "  --version    print the version and exit\n"
           "\n"
           "Quote the expression for the shell, e.g. varnel-calc '2^0.5 * (1 + pi)'.\n"
           "Known names: pi, epsilon, inf. Arguments after the expression are ignored.\n"
           "\n"
           "Exit status: 0 when every value was printed (or no argument was given),\n"
           "1 when an expression fails; each failure is one line on standard error.\n"
           "\n"
           "The expression language is described in language.md, installed with the\n"
           "documentation (/usr/share/doc/varnel-calc/language.md from the Debian\n"
           "package), and in the manual page varnel-calc(1).\n";
}

const char* VersionText() {
    return "varnel-calc (varnel-math) " VARNEL_VERSION "\n"
           "License MIT: <https://opensource.org/licenses/MIT>.\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}

} // namespace cli
} // namespace Math
} // namespace Varnel

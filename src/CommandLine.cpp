// SPDX-License-Identifier: MIT
#include "CommandLine.h"

#include <cerrno>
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
const char kMaxVectorSize[] = "--max-vector-size=";
const char kMaxStringLength[] = "--max-string-length=";

// The value after `prefix` when argument starts with it, else null.
template <std::size_t N> const char* ValueAfter(const char* argument, const char (&prefix)[N]) {
    return std::strncmp(argument, prefix, N - 1) == 0 ? argument + N - 1 : nullptr;
}

bool IsValuedOption(const char* argument) {
    return ValueAfter(argument, kTimeout) || ValueAfter(argument, kMaxVectorSize) ||
           ValueAfter(argument, kMaxStringLength);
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

// The whole value must be a whole number above 0, in decimal digits only.
bool ReadCount(const char* text, std::size_t* count) {
    if (*text < '0' || *text > '9')
        return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (*end != '\0' || errno == ERANGE || value == 0 ||
        value > static_cast<unsigned long long>(static_cast<std::size_t>(-1)))
        return false;
    *count = static_cast<std::size_t>(value);
    return true;
}

} // namespace

bool IsOptionWord(const char* argument) {
    return Is(argument, "--help") || Is(argument, "-h") || Is(argument, "--version") ||
           Is(argument, "--") || Is(argument, "-") || IsValuedOption(argument);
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
            if (const char* value = ValueAfter(argument, kTimeout)) {
                if (!ReadSeconds(value, &invocation.timeoutSeconds)) {
                    invocation.action = Action::Refuse;
                    invocation.error = "--timeout needs a number of seconds above 0, as in "
                                       "--timeout=0.5";
                    return invocation;
                }
                continue;
            }
            if (const char* value = ValueAfter(argument, kMaxVectorSize)) {
                if (!ReadCount(value, &invocation.maxVectorSize)) {
                    invocation.action = Action::Refuse;
                    invocation.error = "--max-vector-size needs a whole number of elements above "
                                       "0, as in --max-vector-size=100000";
                    return invocation;
                }
                continue;
            }
            if (const char* value = ValueAfter(argument, kMaxStringLength)) {
                if (!ReadCount(value, &invocation.maxStringLength)) {
                    invocation.action = Action::Refuse;
                    invocation.error = "--max-string-length needs a whole number of bytes above "
                                       "0, as in --max-string-length=65536";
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
    return "Usage: varnel-calc [LIMIT]... [--] EXPRESSION\n"
           "  or:  varnel-calc [LIMIT]... -\n"
           "  or:  varnel-calc --help | --version\n"
           "Evaluate a mathematical expression and print its value with up to 20\n"
           "significant digits and no line break.\n"
           "\n"
           "  -            read expressions from standard input, one per line, and print\n"
           "               each value on a line of its own; blank lines are skipped\n"
           "  --           end of options: the next argument is the expression\n"
           "  -h, --help   print this help and exit\n"
           "  --version    print the version and exit\n"
           "\n"
           "Limits, for each expression (a failure when it goes over one):\n"
           "  --timeout=SECONDS\n"
           "               time to compile and evaluate it\n"
           "  --max-vector-size=N\n"
           "               elements of any vector it makes\n"
           "  --max-string-length=N\n"
           "               bytes of any string it makes\n"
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

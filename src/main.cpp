// SPDX-License-Identifier: MIT
// varnel-calc: evaluates its first argument and prints the value with up to 20
// significant digits and no line break.
//
// Exit status 0 after printing the value (or "Add arguments" when no argument is
// given); 1 when the text does not compile, faults while it runs, or the process runs
// out of memory, with one line on standard error and nothing on standard output.
//
// Output goes through C stdio rather than iostreams: a program that never touches the
// iostreams does not set up the standard streams and their locales at start-up, which
// is a large part of what a run costs. "%.20g" is what an ostream with precision 20
// writes for a double, so the bytes are the same.
#include "Expression.h"

#include <cstdio>
#include <exception>
#include <new>
#include <string>

namespace {

// Standard error is unbuffered: the line goes out in pieces, as it did through cerr.
int Fail(const std::string& reason) {
    std::fputs("varnel-calc: ", stderr);
    std::fwrite(reason.data(), 1, reason.size(), stderr);
    std::fputc('\n', stderr);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    Varnel::Math::Expression expression;
    if (argc <= 1) {
        std::fputs("Add arguments", stdout);
        std::fflush(stdout);
        return 0;
    }
    try {
        double result = 0.0;
        if (!expression.Compute(argv[1], &result))
            return Fail(expression.Diagnose(argv[1]));
        if (std::printf("%.20g", result) < 0 || std::fflush(stdout) != 0)
            return Fail("cannot write the result to standard output");
        return 0;
    } catch (const std::bad_alloc&) {
        return Fail("out of memory");
    } catch (const std::exception& e) {
        return Fail(e.what());
    } catch (...) {
        return Fail("unexpected error");
    }
}

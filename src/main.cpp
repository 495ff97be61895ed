// SPDX-License-Identifier: MIT
// varnel-calc: the program's logic is the linkable unit CommandLine.{h,cpp}; main only
// calls it and reports what escapes it.
#include "CommandLine.h"

#include <cstdio>
#include <new>

int main(int argc, char** argv) {
    try {
        return Varnel::Math::cli::Run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fputs("varnel-calc: out of memory\n", stderr);
    } catch (...) {
        std::fputs("varnel-calc: unexpected error\n", stderr);
    }
    return 1;
}

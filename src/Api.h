// SPDX-License-Identifier: MIT
// VARNEL_API: the mark on every class and function of the library's interface.
//
// The library is compiled with hidden visibility, so that the engine and every other
// internal stay inside the shared library; what carries the mark is what it exports, and
// with a class that is its members, its vtable and its typeinfo (which a program needs to
// catch CompileError). The marked names live in Varnel::Math, but for the callback entry
// GlobalExpressionFunctionIn: the shared library's version script (cmake/namespace.map)
// exports nothing outside those. The build of the library defines VARNEL_MATH_EXPORTS; a
// program that links the shared library gets VARNEL_MATH_SHARED from the CMake target and
// the pkg-config file, so that the mark holds in its own units too when they are compiled
// with -fvisibility=hidden. The static library needs neither, and compilers without
// ELF-style visibility get an empty mark.
#ifndef VARNEL_MATH_API_H
#define VARNEL_MATH_API_H

#if (defined(VARNEL_MATH_EXPORTS) || defined(VARNEL_MATH_SHARED)) &&                               \
    (defined(__GNUC__) || defined(__clang__)) && !defined(_WIN32) && !defined(__CYGWIN__)
#define VARNEL_API __attribute__((visibility("default")))
#else
#define VARNEL_API
#endif

#endif

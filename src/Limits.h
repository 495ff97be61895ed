// SPDX-License-Identifier: MIT
// Varnel::Math::Limits: what one evaluation of an untrusted text may take. The defaults
// limit nothing, so that every operation behaves as it does without limits.
//
//   Varnel::Math::Expression e;
//   e.SetLimits({0.5, 10000, 100000});   // 0.5 s a call, texts up to 10,000 bytes,
//                                        // vectors up to 100,000 elements
//   e.Execute("var i; while (i < 1) {}"); // NaN after about 0.5 s
//
// A call that exceeds a limit gives the operation's failure value (a quiet NaN, or false
// from Compute), and Diagnose names the limit.
#ifndef VARNEL_MATH_LIMITS_H
#define VARNEL_MATH_LIMITS_H

#include <cstddef>

namespace Varnel {
namespace Math {

struct Limits {
    // Wall-clock time of one call, compiling and evaluating together, in seconds; 0 (or
    // any value that is not above 0) sets none. The clock is read while the text compiles
    // and every 1,024 loop iterations or integration intervals, so a call ends within a
    // few milliseconds of the limit; the engine's first reading of a text (its lexer)
    // is not interrupted, which maxTextLength bounds.
    double seconds = 0;
    // Bytes of expression text; 0 sets none.
    std::size_t maxTextLength = 0;
    // Elements of a vector the text declares; 0 keeps the engine's 2,000,000,000.
    std::size_t maxVectorSize = 0;
};

} // namespace Math
} // namespace Varnel

#endif

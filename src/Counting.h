// SPDX-License-Identifier: MIT
// The calculator's counting functions on whole numbers held in doubles: factorial,
// combinations, permutations, greatest common divisor and least common multiple. Every
// result is exact: a result that would not fit a double's 53 bits of integer (above
// 2^53), or an argument that is not a whole number within them, is refused with a reason
// instead of being rounded. This unit does not include the engine.
#ifndef VARNEL_MATH_COUNTING_H
#define VARNEL_MATH_COUNTING_H

#include <string>

namespace Varnel {
namespace Math {
namespace detail {

// Each returns true and sets *result, or returns false and sets *reason (one phrase such
// as "fact(19) exceeds 2^53, the largest exact whole number of a double").
bool Factorial(double n, double* result, std::string* reason);
bool Combinations(double n, double k, double* result, std::string* reason);
bool Permutations(double n, double k, double* result, std::string* reason);
bool GreatestCommonDivisor(double a, double b, double* result, std::string* reason);
bool LeastCommonMultiple(double a, double b, double* result, std::string* reason);

} // namespace detail
} // namespace Math
} // namespace Varnel

#endif

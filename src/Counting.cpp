// SPDX-License-Identifier: MIT
// The calculator's counting functions (Counting.h) on exact whole numbers.
#include "Counting.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <utility>

namespace Varnel {
namespace Math {
namespace detail {

namespace {

// 2^53: every whole number up to it is a double exactly; above it they are not all.
constexpr std::uint64_t kExactLimit = std::uint64_t(1) << 53;

std::string Call(const char* name, double a) {
    char text[96];
    std::snprintf(text, sizeof text, "%s(%.17g)", name, a);
    return text;
}

std::string Call(const char* name, double a, double b) {
    char text[128];
    std::snprintf(text, sizeof text, "%s(%.17g, %.17g)", name, a, b);
    return text;
}

bool TooLarge(const std::string& call, std::string* reason) {
    *reason = call + " exceeds 2^53, the largest exact whole number of a double";
    return false;
}

// A whole number from 0 to 2^53 (negative ones too where allowed), or false with why.
bool Whole(const std::string& call, double value, bool negativeAllowed, std::uint64_t* magnitude,
           std::string* reason) {
    if (!(std::fabs(value) <= double(kExactLimit)) || value != std::floor(value) ||
        (!negativeAllowed && value < 0)) {
        *reason = call + ": the arguments must be whole numbers " +
                  (negativeAllowed ? "of at most 2^53 in size" : "from 0 to 2^53");
        return false;
    }
    *magnitude = static_cast<std::uint64_t>(std::fabs(value));
    return true;
}

// Both arguments of a two-argument call as whole numbers, as Whole takes them.
bool WholePair(const std::string& call, double a, double b, bool negativeAllowed,
               std::uint64_t* first, std::uint64_t* second, std::string* reason) {
    return Whole(call, a, negativeAllowed, first, reason) &&
           Whole(call, b, negativeAllowed, second, reason);
}

std::uint64_t Gcd(std::uint64_t a, std::uint64_t b) {
    while (b != 0)
        a = std::exchange(b, a % b);
    return a;
}

} // namespace

bool Factorial(double n, double* result, std::string* reason) {
    const std::string call = Call("fact", n);
    std::uint64_t count = 0;
    if (!Whole(call, n, false, &count, reason))
        return false;
    std::uint64_t product = 1;
    for (std::uint64_t i = 2; i <= count; ++i) {
        if (product > kExactLimit / i)
            return TooLarge(call, reason);
        product *= i;
    }
    *result = static_cast<double>(product);
    return true;
}

bool Combinations(double n, double k, double* result, std::string* reason) {
    const std::string call = Call("comb", n, k);
    std::uint64_t total = 0;
    std::uint64_t chosen = 0;
    if (!WholePair(call, n, k, false, &total, &chosen, reason))
        return false;
    if (chosen > total) {
        *result = 0;
        return true;
    }
    chosen = std::min(chosen, total - chosen);
    // C(n, i + 1) = C(n, i) * (n - i) / (i + 1) is whole at every step, and grows with i up
    // to n / 2: once a step passes 2^53, so does the result. Dividing by the common factor
    // first keeps the product within 64 bits.
    std::uint64_t value = 1;
    for (std::uint64_t i = 0; i < chosen; ++i) {
        std::uint64_t factor = total - i;
        std::uint64_t divisor = i + 1;
        const std::uint64_t common = Gcd(value, divisor);
        value /= common;
        divisor /= common;
        factor /= divisor; // divisor now divides factor: C(n, i) * (n - i) is divisible by i + 1
        if (factor != 0 && value > kExactLimit / factor)
            return TooLarge(call, reason);
        value *= factor;
    }
    *result = static_cast<double>(value);
    return true;
}

bool Permutations(double n, double k, double* result, std::string* reason) {
    const std::string call = Call("perm", n, k);
    std::uint64_t total = 0;
    std::uint64_t chosen = 0;
    if (!WholePair(call, n, k, false, &total, &chosen, reason))
        return false;
    if (chosen > total) {
        *result = 0;
        return true;
    }
    std::uint64_t value = 1;
    for (std::uint64_t i = 0; i < chosen; ++i) {
        const std::uint64_t factor = total - i;
        if (value > kExactLimit / factor)
            return TooLarge(call, reason);
        value *= factor;
    }
    *result = static_cast<double>(value);
    return true;
}

bool GreatestCommonDivisor(double a, double b, double* result, std::string* reason) {
    const std::string call = Call("gcd", a, b);
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    if (!WholePair(call, a, b, true, &x, &y, reason))
        return false;
    *result = static_cast<double>(Gcd(x, y));
    return true;
}

bool LeastCommonMultiple(double a, double b, double* result, std::string* reason) {
    const std::string call = Call("lcm", a, b);
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    if (!WholePair(call, a, b, true, &x, &y, reason))
        return false;
    if (x == 0 || y == 0) {
        *result = 0;
        return true;
    }
    const std::uint64_t first = x / Gcd(x, y);
    if (first > kExactLimit / y)
        return TooLarge(call, reason);
    *result = static_cast<double>(first * y);
    return true;
}

} // namespace detail
} // namespace Math
} // namespace Varnel

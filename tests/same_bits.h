// SPDX-License-Identifier: MIT
// The same double, bit for bit (the sign of a zero and a NaN's payload included).
#ifndef VARNEL_TESTS_SAME_BITS_H
#define VARNEL_TESTS_SAME_BITS_H

#include <gtest/gtest.h>

#include <cstring>
#include <ios>

inline ::testing::AssertionResult SameBits(double expected, double actual) {
    if (std::memcmp(&expected, &actual, sizeof expected) == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << std::hexfloat << expected << " != " << actual;
}

#endif

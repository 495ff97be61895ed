// SPDX-License-Identifier: MIT
// Relative errors, and how the accuracy tables print them.
#ifndef VARNEL_TESTS_ERROR_CELLS_H
#define VARNEL_TESTS_ERROR_CELLS_H

#include <cmath>
#include <cstdio>
#include <string>

// The error of value against exact, relative to exact; absolute where exact is 0.
inline double RelativeError(double value, double exact) {
    return exact == 0 ? std::fabs(value) : std::fabs(value - exact) / std::fabs(exact);
}

// A relative error as a table cell: NaN, inf, 0, or with `digits` significant digits.
inline std::string ErrorCell(double relative, int digits = 2) {
    if (std::isnan(relative))
        return "NaN";
    if (std::isinf(relative))
        return "inf";
    if (relative == 0)
        return "0";
    char text[32];
    std::snprintf(text, sizeof text, "%.*e", digits - 1, relative);
    return text;
}

#endif

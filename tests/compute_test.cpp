// SPDX-License-Identifier: MIT
// Compute with x, y and z, and Diagnose.
#include "Expression.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using Varnel::Math::Expression;

namespace {

// A value that no case here expects, so finding it in a result afterwards shows that the call
// wrote nothing there.
const double kSentinel = -12345.5;

// Calls the overload that supplies `count` of x = 2, y = 3, z = 5.
bool ComputeWith(Expression& expression, int count, const std::string& text, double* result) {
    switch (count) {
    case 0:
        return expression.Compute(text, result);
    case 1:
        return expression.Compute(text, 2, result);
    case 2:
        return expression.Compute(text, 2, 3, result);
    default:
        return expression.Compute(text, 2, 3, 5, result);
    }
}

TEST(Compute, OverloadsOfferXYZ) {
    const struct {
        const char* text;
        int fewestNames; // the overload with this many names is the first that compiles it
        double value;
    } cases[] = {
        {"1/3", 0, 1.0 / 3.0}, {"pi", 0, 3.141592653589793},
        {"x+1", 1, 3},         {"X*x", 1, 4},
        {"x*y", 2, 6},         {"x*y*z + pi", 3, 30 + 3.141592653589793},
        {"z", 3, 5},
    };
    // One object serves all the cases, so successful calls also follow failed ones on it.
    Expression expression;
    for (const auto& c : cases) {
        // Names beyond those a text needs do no harm: "x*y" must fail with 0 or 1 names and give 6
        // with 2 or 3.
        for (int count = 0; count <= 3; ++count) {
            SCOPED_TRACE(std::string(c.text) + " with names: " + std::to_string(count));
            double result = kSentinel;
            const bool ok = ComputeWith(expression, count, c.text, &result);
            EXPECT_EQ(count >= c.fewestNames, ok);
            // The comparison is exact, without a tolerance, and a refused text must leave the
            // sentinel in place.
            EXPECT_EQ(ok ? c.value : kSentinel, result);
        }
    }
}

TEST(Compute, FailureLeavesResultAlone) {
    Expression expression;
    // These fail however many names are supplied: "x := 1" is refused even where x has a value,
    // and a is never among the names.
    for (const char* text : {"", "1+", "x := 1", "a", "pi := 1", "(1"}) {
        for (int count = 0; count <= 3; ++count) {
            SCOPED_TRACE(std::string(text) + " with names: " + std::to_string(count));
            double result = kSentinel;
            EXPECT_FALSE(ComputeWith(expression, count, text, &result));
            EXPECT_EQ(kSentinel, result);
        }
    }
}

// A text that compiles to NaN still succeeds: the NaN is the value.
TEST(Compute, NaNValueIsASuccess) {
    Expression expression;
    double result = kSentinel;
    EXPECT_TRUE(expression.Compute("sqrt(-1)", &result));
    // NaN is unequal even to itself, so EXPECT_EQ could not check it; the sentinel is not NaN, so
    // this also proves that the result was written.
    EXPECT_TRUE(std::isnan(result));
}

TEST(Compute, NullResultIsRefused) {
    Expression expression;
    for (int count = 0; count <= 3; ++count) {
        // "1" computes with any count, so only the null pointer can cause this refusal.
        EXPECT_FALSE(ComputeWith(expression, count, "1", nullptr));
        EXPECT_FALSE(ComputeWith(expression, count, "1+", nullptr));
    }
}

TEST(Diagnose, ExplainsFailures) {
    const struct {
        const char* text;
        // Empty for a text that computes. Positions count from 1, so the end of the two-character
        // "1+" is position 3.
        const char* reason;
    } cases[] = {
        {"1/3", ""},
        {"", "ERR001 - Empty expression!"},
        {"x+1", "ERR234 - Undefined symbol: 'x' (at position 1)"},
        {"1+", "ERR242 - Premature end of expression[1] (at position 3)"},
        {"var v[1]; var i := 9; v[i] := 1", "run-time fault: vector index out of range"},
    };
    Expression expression;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.reason, expression.Diagnose(c.text));
    }
}

} // namespace

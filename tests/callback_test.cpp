// SPDX-License-Identifier: MIT
// The callback entry GlobalExpressionFunctionIn and its record GlobalExpressionStruct.
#include "Expression.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <new>
#include <string>
#include <type_traits>

using Varnel::Math::Expression;
using Map = std::map<std::string, double>;

// Allocation failure on demand: counts the allocations and fails the one numbered failAt
// (from 0) with std::bad_alloc; the allocations after it succeed again.
namespace {
long allocationCount = 0;
long failAt = -1;
} // namespace

void* operator new(std::size_t size) {
    if (allocationCount++ == failAt)
        throw std::bad_alloc();
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kPi = 3.141592653589793;

bool IsQuietNaN(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return std::isnan(value) && (bits >> 51 & 1) != 0;
}

// Exact comparison that also matches NaN with a quiet NaN.
void ExpectSame(double expected, double actual) {
    if (std::isnan(expected))
        EXPECT_TRUE(IsQuietNaN(actual)) << "got " << actual;
    else
        EXPECT_EQ(expected, actual);
}

void ExpectSameRecord(const GlobalExpressionStruct& expected,
                      const GlobalExpressionStruct& actual) {
    EXPECT_EQ(expected.expressionText, actual.expressionText);
    EXPECT_EQ(expected.variableName, actual.variableName);
    EXPECT_EQ(expected.variables, actual.variables);
    EXPECT_EQ(expected.mode, actual.mode);
}

// The entry is a plain function with external linkage at global scope, of the shape that
// numeric C libraries take, and mode is a 32-bit integer.
static_assert(
    std::is_same<decltype(&::GlobalExpressionFunctionIn), double (*)(double, void*)>::value,
    "GlobalExpressionFunctionIn is double(double, void*)");
static_assert(sizeof(GlobalExpressionStruct::mode) == 4 &&
                  std::is_integral<decltype(GlobalExpressionStruct::mode)>::value,
              "mode is a 32-bit integer");

TEST(CallbackRecord, FieldsInOrder) {
    const GlobalExpressionStruct record{"2*x+1", "x", {{"a", 1}}, 1};
    EXPECT_EQ("2*x+1", record.expressionText);
    EXPECT_EQ("x", record.variableName);
    EXPECT_EQ((Map{{"a", 1}}), record.variables);
    EXPECT_EQ(1, record.mode);
}

// Regression: a record declared without setting its fields held an indeterminate mode.
// Built over bytes that are all ones, a default-initialised record still starts at mode 0.
TEST(CallbackRecord, DefaultInitialisedRecordStartsEmptyAtModeZero) {
    alignas(GlobalExpressionStruct) unsigned char storage[sizeof(GlobalExpressionStruct)];
    std::memset(storage, 0xff, sizeof storage);
    GlobalExpressionStruct* record = new (storage) GlobalExpressionStruct;
    EXPECT_EQ("", record->expressionText);
    EXPECT_EQ("", record->variableName);
    EXPECT_TRUE(record->variables.empty());
    EXPECT_EQ(0, record->mode);
    EXPECT_TRUE(IsQuietNaN(GlobalExpressionFunctionIn(1, record))); // an empty text
    record->expressionText = "pi";
    EXPECT_EQ(kPi, GlobalExpressionFunctionIn(1, record));
    record->~GlobalExpressionStruct();
}

// Regression: a null record pointer was dereferenced.
TEST(CallbackEntry, NullRecordIsAQuietNaN) {
    for (double argument : {0.0, 1.0, kNaN})
        EXPECT_TRUE(IsQuietNaN(GlobalExpressionFunctionIn(argument, nullptr)));
}

// Each case is evaluated for every argument; the result matches the Execute overload for
// the mode, and the record is the same afterwards.
TEST(CallbackEntry, Modes) {
    const struct {
        int mode;
        const char* text;
        const char* name;
        Map variables;
        double argument;
        double expected;
    } cases[] = {
        {1, "2*x+1", "x", {}, 3, 7},
        {1, "2*x+1", "x", {}, 4, 9},
        {1, "2*X+1", "x", {}, 4, 9},
        {1, "x+a", "x", {{"a", 1}}, 3, kNaN}, // mode 1 offers no map entries
        {1, "x", "", {}, 3, kNaN},            // a refused name is not offered
        {1, "pi", "pi", {}, 3, 3},
        {1, "x := 1", "x", {}, 3, kNaN}, // the argument is a constant
        {1, "", "x", {}, 3, kNaN},
        {1, "1/x", "x", {}, 0, std::numeric_limits<double>::infinity()},
        {1, "x", "x", {}, kNaN, kNaN},
        {2, "a*b", "", {{"a", 2}, {"b", 5}}, 3, 10},
        {2, "a*b", "", {{"a", 2}, {"b", 5}}, -7, 10}, // mode 2 ignores the argument
        {2, "x", "x", {{"a", 2}}, 3, kNaN},           // and the variable name
        {2, "x*2", "x", {{"x", 4}}, 3, 8},            // the map's x, not the argument
        {2, "pi", "", {}, 3, kPi},
        {2, "x", "", {}, 3, kNaN},
        {2, "", "", {{"a", 2}}, 3, kNaN},
        {0, "pi", "x", {{"x", 1}}, 3, kPi},
        {0, "x", "x", {{"x", 1}}, 3, kNaN},
        {0, "", "x", {}, 3, kNaN},
        {3, "pi", "", {}, 3, kPi},
        {3, "x", "x", {{"x", 1}}, 3, kNaN},
        {-1, "2^10", "", {}, 3, 1024},
        {INT_MAX, "epsilon", "x", {}, 3, 1e-10},
        {INT_MIN, "x", "x", {{"x", 1}}, 3, kNaN},
    };
    Expression expression;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("mode ") + std::to_string(c.mode) + ", \"" + c.text +
                     "\", argument " + std::to_string(c.argument));
        GlobalExpressionStruct record{c.text, c.name, c.variables, c.mode};
        const GlobalExpressionStruct before = record;
        const double value = GlobalExpressionFunctionIn(c.argument, &record);
        ExpectSame(c.expected, value);
        if (c.mode == 1)
            ExpectSame(expression.Execute(c.text, c.argument, c.name), value);
        else if (c.mode == 2)
            ExpectSame(expression.Execute(c.text, c.variables), value);
        else
            ExpectSame(expression.Execute(c.text), value);
        ExpectSameRecord(before, record);
    }
}

TEST(CallbackEntry, EachCallReadsTheRecordAfresh) {
    GlobalExpressionStruct record{"2*x+1", "x", {{"x", 10}}, 1};
    EXPECT_EQ(7, GlobalExpressionFunctionIn(3, &record));
    record.mode = 2;
    EXPECT_EQ(21, GlobalExpressionFunctionIn(3, &record));
    record.variables["x"] = 20;
    EXPECT_EQ(41, GlobalExpressionFunctionIn(3, &record));
    record.mode = 0;
    EXPECT_TRUE(IsQuietNaN(GlobalExpressionFunctionIn(3, &record)));
    record.expressionText = "pi";
    EXPECT_EQ(kPi, GlobalExpressionFunctionIn(3, &record));
}

// Fails the first allocation of a call, then the second, and so on: the six that copy the
// record (the two strings and, for each of the two entries, a node and its key), then the
// first ten of the evaluation. Each failure reaches the caller as std::bad_alloc and leaves
// the record as it was. The strings are long enough to live on the heap.
TEST(CallbackEntry, RecordUnchangedWhenAnAllocationFails) {
    const struct {
        int mode;
        const char* text;
        double expected;
    } cases[] = {
        {1, "first_long_name * 2", 2},
        {2, "first_long_name + second_long_name", 5},
        {0, "pi", kPi},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        GlobalExpressionStruct record{
            c.text, "first_long_name", {{"first_long_name", 2}, {"second_long_name", 3}}, c.mode};
        const GlobalExpressionStruct before = record;
        for (long n = 0; n < 16; ++n) {
            SCOPED_TRACE(n);
            allocationCount = 0;
            failAt = n;
            EXPECT_THROW(GlobalExpressionFunctionIn(1, &record), std::bad_alloc);
            failAt = -1;
            ExpectSameRecord(before, record);
        }
        EXPECT_EQ(c.expected, GlobalExpressionFunctionIn(1, &record));
        ExpectSameRecord(before, record);
    }
}

} // namespace

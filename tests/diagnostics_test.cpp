// SPDX-License-Identifier: MIT
// The messages for texts that do not compile: common mistakes get a sentence saying what
// to write instead, other messages stay the engine's own, and every message is one line.
#include "Diagnostics.h"
#include "Expression.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Varnel::Math::detail::DescribeCompileError;

// Through the library, as a user sees them.
TEST(Diagnose, CommonMistakesSayWhatToWriteInstead) {
    const struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {"5!", "there is no '!' operator: for a factorial multiply the factors (5*4*3*2*1), and "
               "write logical negation as not(x) (at position 2) [ERR243]"},
        {"!x", "there is no '!' operator: for a factorial multiply the factors (5*4*3*2*1), and "
               "write logical negation as not(x) (at position 1) [ERR243]"},
        {"7 mod 3",
         "'mod' is a function, not an operator: write a % b or mod(a, b) (at position 3) [ERR029]"},
        {"1 + 7 MOD 3",
         "'mod' is a function, not an operator: write a % b or mod(a, b) (at position 7) [ERR029]"},
        {"cos 0", "'cos' is a function: put its arguments in brackets, as in cos(x) (at position "
                  "1) [ERR029]"},
        {"(2*3", "unclosed '(': add ')' to close it (at position 1) [ERR005]"},
        {"((1) + (2", "unclosed '(': add ')' to close it (at position 8) [ERR005]"},
        {"2*3)", "')' has no matching '(' before it (at position 4) [ERR005]"},
        {"(2]",
         "']' cannot close the '(' opened at position 1: write ')' (at position 3) [ERR005]"},
        {"var v[2]; v[0", "unclosed '[': add ']' to close it (at position 12) [ERR005]"},
        // Brackets inside strings and comments do not count.
        {"')' == ')' + (1", "unclosed '(': add ')' to close it (at position 14) [ERR005]"},
        {"(1 # )\n", "unclosed '(': add ')' to close it (at position 1) [ERR005]"},
        {"e", "unknown name 'e': Euler's number is written exp(1) (at position 1) [ERR234]"},
        {"2*E", "unknown name 'E': Euler's number is written exp(1) (at position 3) [ERR234]"},
        {"ln(2)", "unknown name 'ln': the natural logarithm is log(x) (at position 1) [ERR234]"},
        {"0xfg", "the number '0xfg' cannot be read: 'g' is not a hexadecimal digit (the digits "
                 "are 0 to 9 and a to f, in either case) (at position 1) [ERR004]"},
        {"1 + 0B12", "the number '0B12' cannot be read: '2' is not a binary digit (the digits "
                     "are 0 and 1) (at position 5) [ERR004]"},
        {"0o17_1", "the number '0o17_1' cannot be read: '_' is not an octal digit (the digits "
                   "are 0 to 7) (at position 1) [ERR004]"},
        {"0x1.8", "the number '0x1.8' cannot be read: a hexadecimal number is a whole number, "
                  "without a point (at position 1) [ERR004]"},
        {"a := 2; a*3", "unknown name 'a': declare a new variable with var, as in var a := ... "
                        "(at position 1) [ERR234]"},
        {"1e400", "the number '1e400' cannot be read: the exponent after e must be at most 308; "
                  "write inf for infinity (at position 1) [ERR006]"},
        {"2 * 1E-309", "the number '1E-309' cannot be read: the exponent after e must be at "
                       "least -308; write 0 for zero (at position 5) [ERR006]"},
        {"2**3", "there is no '**' operator: powers are written with ^, as in 2^3 (at position 2) "
                 "[ERR007]"},
        {"1 && 0", "there is no '&&' operator: write and (or &) (at position 3) [ERR231]"},
        {"1 || 0", "there is no '||' operator: write or (or |) (at position 3) [ERR231]"},
    };
    Varnel::Math::Expression expression;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.reason, expression.Diagnose(c.text));
    }
}

// Habits from other calculators, where the engine's own words ("premature end of
// expression", "general token error") do not say what is wrong.
TEST(Diagnose, OtherNotationsSayWhatToWriteInstead) {
    const struct {
        const char* text;
        const char* reason;
    } cases[] = {
        // A decimal comma, a thousands separator, a comma outside any call.
        {"1,5 + 1", "',' only separates the arguments of a function: the decimal point is '.', "
                    "as in 1.5, and numbers have no thousands separator (at position 2) [ERR243]"},
        {"2 * 10,25", "',' only separates the arguments of a function: the decimal point is "
                      "'.', as in 10.25, and numbers have no thousands separator (at position "
                      "7) [ERR243]"},
        {"1,000", "',' only separates the arguments of a function: numbers have no thousands "
                  "separator, as in 1000, and the decimal point is '.' (at position 2) [ERR243]"},
        {"1 , 5", "',' only separates the arguments of a function: the decimal point is '.', "
                  "and numbers have no thousands separator (at position 3) [ERR243]"},
        // Brackets after a constant or a variable.
        {"pi()", "'pi' is not a function: write it without brackets (at position 1) [ERR243]"},
        {"2 * inf( )",
         "'inf' is not a function: write it without brackets (at position 5) [ERR243]"},
        {"var a := 1; a()",
         "'a' is not a function: write it without brackets (at position 13) [ERR243]"},
        // A percent sign, at the end and before a closing bracket.
        {"10%", "'%' is the remainder operator, as in 7 % 3, and needs a number after it: for "
                "a percentage divide by 100, as in 10/100 (at position 3) [ERR242]"},
        {"200 * (15 %)", "'%' is the remainder operator, as in 7 % 3, and needs a number after "
                         "it: for a percentage divide by 100, as in 15/100 (at position 11) "
                         "[ERR007]"},
        // Increments, at the end and before more statements.
        {"var z := 1; z++", "there is no '++' operator: write z += 1 (at position 14) [ERR242]"},
        {"var z := 1; z --; z",
         "there is no '--' operator: write z -= 1 (at position 15) [ERR242]"},
        // '=' where ':=' gives a value.
        {"var x = 3", "'=' compares two values: give the variable its value with ':=', as in "
                      "var x := ... (at position 7) [ERR182]"},
        {"x = 3", "unknown name 'x': '=' compares two values; give a new variable its value "
                  "with var and ':=', as in var x := ... (at position 1) [ERR234]"},
        // A second argument where another function takes it.
        {"log(8, 2)", "'log' takes one argument: for the logarithm to a base write logn(x, "
                      "base) (at position 1) [ERR034]"},
        {"1 + round(2.25, 1)", "'round' takes one argument: to round to n decimal places write "
                               "roundn(x, n) (at position 5) [ERR034]"},
        // Misspelt functions: the nearest first, those that begin the other word before the
        // others; a long name may be two edits away.
        {"sinn(1)", "unknown function 'sinn': did you mean sin? (sinc and sinh are near too) "
                    "(at position 1) [ERR234]"},
        {"2*Hypt(3, 4)", "unknown function 'Hypt': did you mean hypot? (at position 3) [ERR234]"},
        {"inrnge(0, 1, 2)",
         "unknown function 'inrnge': did you mean inrange? (at position 1) [ERR234]"},
        {"deg2radd(1)",
         "unknown function 'deg2radd': did you mean deg2rad? (at position 1) [ERR234]"},
        // A digit separator.
        {"1_000", "'_' cannot group digits: write 1000 (at position 2) [ERR004]"},
        {"2 * 1_000_000.5", "'_' cannot group digits: write 1000000.5 (at position 6) [ERR004]"},
        // Characters outside ASCII, named whole: the engine's echo holds two bytes of them.
        {"\u221a2", "the character U+221A (\\xe2\\x88\\x9a) is not part of the language: "
                    "for a square root write sqrt(x) (at position 1) [ERR004]"},
        {"2 \u00d7 3", "the character U+00D7 (\\xc3\\x97) is not part of the language: "
                       "multiply with * (at position 3) [ERR004]"},
        {"2\u03c0", "the character U+03C0 (\\xcf\\x80) is not part of the language: write "
                    "pi (at position 2) [ERR004]"},
        {"\U0001F600", "the character U+1F600 (\\xf0\\x9f\\x98\\x80) is not part of the "
                       "language: outside strings and comments a text is written in ASCII (at "
                       "position 1) [ERR004]"},
    };
    Varnel::Math::Expression expression;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.reason, expression.Diagnose(c.text));
    }
}

// Where the engine's words do not mislead, they stay as they were, and so do the messages
// that come from elsewhere.
TEST(Diagnose, OtherMessagesAreTheEnginesOwn) {
    const struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {"x+1", "ERR234 - Undefined symbol: 'x' (at position 1)"},
        {"10xff", "ERR234 - Undefined symbol: 'xff' (at position 3)"},
        {"var b := 1; b := a", "ERR234 - Undefined symbol: 'a' (at position 18)"},
        {"1+", "ERR242 - Premature end of expression[1] (at position 3)"},
        {"", "ERR001 - Empty expression!"},
        {"1 != 2 +", "ERR242 - Premature end of expression[1] (at position 9)"},
        {"1 & & 0", "ERR231 - Invalid use of reserved symbol '&' (at position 5)"},
        {"var v[2]; swap(v[0], v[])",
         "ERR206 - Second parameter to swap is an invalid vector element: 'v' (at position 25)"},
        {"var v[1]; var i := 1e9; v[i]", "run-time fault: vector index out of range"},
        // Near misses of the cases above that are other mistakes, or none.
        {"foo(1)", "ERR234 - Undefined symbol: 'foo' (at position 1)"},
        {"sinn + 1", "ERR234 - Undefined symbol: 'sinn' (at position 1)"},
        {"x == 3", "ERR234 - Undefined symbol: 'x' (at position 1)"},
        {"var x == 3", "ERR182 - Expected ';' after variable 'x' definition (at position 7)"},
        {"1 +", "ERR242 - Premature end of expression[1] (at position 4)"},
        {"1++", "ERR242 - Premature end of expression[1] (at position 4)"},
        {"a_b", "ERR234 - Undefined symbol: 'a_b' (at position 1)"},
        {"sin()", "ERR030 - Expected at least one input parameter for function call 'sin' (at "
                  "position 5)"},
        {"logn(8)", "ERR034 - Invalid number of input parameters for call to function: 'logn' "
                    "(at position 1)"},
    };
    Varnel::Math::Expression expression;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.reason, expression.Diagnose(c.text));
    }
}

// The engine echoes tokens of the text, line breaks and other control bytes included.
TEST(Diagnose, EveryMessageIsOneLine) {
    const struct {
        std::string text;
        const char* reason;
    } cases[] = {
        {"'a\nb", "ERR004 - Invalid string token: a\\nb (at position 2)"},
        {"1 'x\ty'", "ERR007 - Invalid token sequence: '1' and 'x\\ty' (at position 1)"},
        {"'a\r\nb' 1", "ERR007 - Invalid token sequence: 'a\\r\\nb' and '1' (at position 2)"},
        {std::string("foo\x01", 4), "ERR004 - General token error: \\x01\\x00 (at position 4)"},
        {"foo\x7f", "ERR004 - General token error: \\x7f\\x00 (at position 4)"},
        // Bytes that are not UTF-8, and characters cut short, are escaped byte by byte.
        {"\xff", "ERR004 - General token error: \\xff\\x00 (at position 1)"},
        {"\xe2\x88", "ERR004 - General token error: \\xe2\\x88 (at position 1)"},
        {"\xed\xa0\x80", "ERR004 - General token error: \\xed\\xa0 (at position 1)"},
    };
    Varnel::Math::Expression expression;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.reason, expression.Diagnose(c.text));
    }
}

// The function on its own, with what a caller other than Compute may hand it.
TEST(DescribeCompileError, PositionsAndUnusualDiagnostics) {
    const std::size_t none = std::string::npos;
    // Without a position, or with one past the text, the message has no position.
    EXPECT_EQ("unknown name 'e': Euler's number is written exp(1) [ERR234]",
              DescribeCompileError("e", "ERR234 - Undefined symbol: 'e'", none));
    EXPECT_EQ("ERR234 - Undefined symbol: 'x'",
              DescribeCompileError("x", "ERR234 - Undefined symbol: 'x'", 7));
    // The end of the text is a position.
    EXPECT_EQ("ERR242 - Premature end of expression[1] (at position 3)",
              DescribeCompileError("1+", "ERR242 - Premature end of expression[1]", 2));
    // A message without the engine's code is never rewritten, only made one line.
    EXPECT_EQ("Undefined symbol: 'e' (at position 1)",
              DescribeCompileError("e", "Undefined symbol: 'e'", 0));
    EXPECT_EQ("two\\nlines", DescribeCompileError("", "two\nlines", 0));
    // When the text does not hold what the message speaks of, the engine's words stay.
    EXPECT_EQ("ERR005 - Mismatched brackets: ')' (at position 1)",
              DescribeCompileError("(1)", "ERR005 - Mismatched brackets: ')'", 0));
    EXPECT_EQ("ERR006 - Invalid numeric token: '12' (at position 1)",
              DescribeCompileError("12", "ERR006 - Invalid numeric token: '12'", 0));
    EXPECT_EQ("'log' takes one argument: for the logarithm to a base write logn(x, base) "
              "[ERR034]",
              DescribeCompileError("log(8, 2)",
                                   "ERR034 - Invalid number of input parameters for call to "
                                   "function: 'log'",
                                   none));
    // A UTF-8 sequence cut at the end of a message is escaped, not left half written; a
    // whole one stays.
    EXPECT_EQ("cut \\xe2\\x88", DescribeCompileError("", "cut \xe2\x88", none));
    EXPECT_EQ("whole \u00e9 \u221a", DescribeCompileError("", "whole \u00e9 \u221a", none));
}

} // namespace

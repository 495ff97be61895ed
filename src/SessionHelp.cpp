// SPDX-License-Identifier: MIT
// The texts of help and help NAME (SessionHelp.h).
#include "SessionHelp.h"

#include <cctype>
#include <cstring>
#include <string>

namespace Varnel {
namespace Math {
namespace cli {

namespace {

// Answers the help commands from fixed text: one function gives the whole summary, the other looks
// a single name up in a table. A lookup walks the table from the top and asks the list matcher
// about each entry's names, so one entry can serve several spellings and the first entry that
// holds the name wins. Nothing here changes after start-up and no state is kept between calls, so
// calls may come in any order. The summary is written out separately and not built from the table,
// so a new name has to be added in both places to be listed and explained.
struct Entry {
    // A space can't be part of a name, since the matcher splits on it. Order within the list
    // doesn't affect the result.
    const char* names; // the names the entry answers to, separated by spaces
    // HelpEntry adds the final line break, so one written here would print an empty line after the
    // entry. A second line begins with two spaces, written into the text itself.
    const char* text;  // one or two lines, without the last line break
};

// Adjacent string literals join with nothing between them, so a text split over source lines must
// carry its own space or \n at the split. The search loop takes the array's size from its type, so
// an added row needs no count changed. A name repeated in a later row would never be reached
// there.
const Entry kEntries[] = {
    {"+ -", "a + b, a - b: add, subtract; -a and +a give the sign (-2^2 is -(2^2))"},
    {"* /", "a * b, a / b: multiply, divide (1/0 is inf); a number before a name or a\n"
            "  bracket multiplies it (2pi, 2(3 + 1))"},
    {"% mod", "a % b, mod(a, b): remainder, with the sign of a (-7 % 3 is -1)"},
    {"^", "a ^ b: a to the power b, grouped right to left (2^3^2 is 2^9)"},
    {"== = != <> < <= > >=", "a == b (or =), != (or <>), <, <=, >, >=: comparisons, 1 for true "
                             "and 0 for false;\n  == is exact, equal(a, b) allows for epsilon"},
    {"and & nand", "a and b (or a & b), a nand b: logical and, not-and; any non-zero value is "
                   "true"},
    {"or | nor xor xnor", "a or b (or a | b), nor, xor, xnor: logical or, not-or, exclusive or, "
                          "its negation"},
    {"not", "not(x): 1 when x is 0, else 0"},
    {":= += -= *= /= %=", "x := v assigns, x += v (-=, *=, /=, %=) changes x in place; a line "
                          "a := 3 keeps a\n  for the later lines"},
    {"<=> swap", "a <=> b, swap(a, b): exchange the values of two variables"},
    {"?: ? if", "c ? a : b (the operator ?:), if(c, a, b): a when c is non-zero, else b;\n"
                "  also if (c) a; else b;"},
    {";", "a; b: statements one after the other; the value is the last one's (1; 2 is 2)"},
    {"var const", "var x := 2 declares a variable (var x is 0), const var k := 2 a constant,\n"
                  "  var v[3] := {1, 2, 3} a vector"},
    {"0x 0b 0o", "0x1F, 0b101, 0o17: whole numbers in base 16, 2 and 8, in either letter case;\n"
                 "  exact to 2^53, the nearest double beyond; --base=16 prints values so"},
    {"abs sgn", "abs(x): absolute value; sgn(x): the sign of x, -1, 0 or 1"},
    {"ceil floor trunc round", "ceil(x), floor(x), trunc(x), round(x): round up, down, toward "
                               "zero, to the nearest\n  (halves away from zero)"},
    {"roundn", "roundn(x, n): x rounded to n decimal places"},
    {"frac", "frac(x): the fractional part of x (frac(2.75) is 0.75)"},
    {"sqrt root", "sqrt(x): square root; root(x, n): n-th root (of a negative x where n is an "
                  "odd\n  integer, else NaN)"},
    {"exp expm1", "exp(x): e to the power x; expm1(x): exp(x) - 1, accurate near 0"},
    {"log log10 log2 log1p", "log(x): natural logarithm; log10(x), log2(x): to base 10 and 2;\n"
                             "  log1p(x): log(1 + x), accurate near 0"},
    {"logn", "logn(x, n): the logarithm of x to base n"},
    {"pow", "pow(x, y): x^y"},
    {"hypot", "hypot(x, y): sqrt(x^2 + y^2), as written (inf where x^2 or y^2 overflows)"},
    {"sin cos tan sec csc cot", "sin(x), cos(x), tan(x), sec(x), csc(x), cot(x): of an angle in "
                                "radians, or in\n  degrees after the command degrees (or with "
                                "--degrees)"},
    {"asin acos atan", "asin(x), acos(x), atan(x): the inverse functions, in radians (or in "
                       "degrees)"},
    {"atan2", "atan2(y, x): the angle of the point (x, y), whose signs give the quadrant;\n"
              "  in radians (or in degrees)"},
    {"sinh cosh tanh asinh acosh atanh", "sinh(x), cosh(x), tanh(x): hyperbolic functions; "
                                         "asinh, acosh, atanh: their inverses"},
    {"sinc", "sinc(x): sin(x)/x, 1 at 0, x in radians in either mode"},
    {"deg2rad rad2deg deg2grad grad2deg", "deg2rad(x), rad2deg(x), deg2grad(x), grad2deg(x): "
                                          "angle conversions"},
    {"erf erfc ncdf", "erf(x), erfc(x): error function and its complement; ncdf(x): standard "
                      "normal\n  distribution function"},
    {"min max avg sum mul", "min, max, avg, sum, mul(a, ...): smallest, largest, mean, sum, "
                            "product of the\n  arguments (one or more, or a vector's elements)"},
    {"mand mor", "mand(a, ...), mor(a, ...): 1 when all, or any, of the arguments are non-zero"},
    {"clamp", "clamp(lo, x, hi): x limited to lo..hi"},
    {"iclamp", "iclamp(lo, x, hi): x when outside lo..hi, else the nearer bound (lo on a tie)"},
    {"inrange", "inrange(lo, x, hi): 1 when lo <= x <= hi, else 0"},
    {"equal not_equal", "equal(a, b), not_equal(a, b): comparison with the tolerance epsilon"},
    {"shl shr", "shl(x, n), shr(x, n): x times, or divided by, 2 to the power n"},
    {"integrate", "integrate('text', 'x', a, b): the integral of the text over x from a to b;\n"
                  "  adaptive, a and b may be -inf or inf"},
    {"derivative", "derivative('text', 'x', at[, order]): the derivative at x = at, of order 1 "
                   "(the\n  default), 2 or 3"},
    {"solve", "solve('text', 'x', a, b): a root between a and b, where the text changes sign"},
    {"minimize", "minimize('text', 'x', a, b): where the text is least between a and b (the\n"
                 "  lowest minimum a scan of 64 intervals finds, a and b included)"},
    {"plot", "plot('text', 'x', a, b): on a line of its own, draws the text from a to b as\n"
             "  wide as the terminal"},
    {"fact comb perm gcd lcm", "fact(n), comb(n, k), perm(n, k), gcd(a, b), lcm(a, b): exact on "
                               "whole numbers,\n  or a failure above 2^53"},
    {"pi epsilon inf", "pi; epsilon, 1e-10, the tolerance of equal; inf, infinity"},
    {"deg", "deg: one degree in the unit of angles, pi/180 in radians and 1 in degrees:\n"
            "  sin(30*deg) is the sine of 30 degrees in both"},
    {"ans", "ans: the value of the last line that gave one (0 before the first)"},
    {"true false null", "true, false: 1 and 0; null: not-a-number, as a value (var n := null)"},
    {"degrees", "degrees: sin, cos, tan, sec, csc, cot take degrees, and asin, acos, atan, "
                "atan2 give\n  them, in the lines after it (sin(30) is 0.5, cos(90) is 0)"},
    {"radians", "radians: angles in radians again, the default"},
    {"precision", "precision N: the lines after it computed with N significant digits (1 to\n"
                  "  1000), keeping what earlier lines defined; precision off: doubles again"},
    {"help", "help: the summary of the names; help NAME: the entry of one of them"},
    {"quit exit", "quit, exit: end the lines (as the end of the input and Ctrl-D do)"},
};

// Whether the space-separated list holds name, letter case ignored.
bool Lists(const char* names, const std::string& name) {
    const char* at = names;
    // Each pass handles one word and moves past at least one character, so the walk ends at the
    // list's terminating null.
    while (*at != '\0') {
        const char* end = std::strchr(at, ' ');
        // The last word has no space after it, so its length runs to the end of the string. For "%
        // mod" the first word has length 1 (a space is found) and the second has length 3 (none is
        // found).
        const std::size_t length = end == nullptr ? std::strlen(at) : end - at;
        // Only whole words match: "atan" does not answer for "atan2", nor "<" for "<=". The equal
        // lengths also keep name[i] in range in the loop below. A name with a space in it, such as
        // "% mod", equals no single word and is not found.
        if (length == name.size()) {
            bool same = true;
            // The comparison stops at the first differing character. The casts matter because
            // tolower is undefined for negative values other than EOF, which a plain char can hold
            // when the typed name has bytes outside ASCII. Operator characters have no case and so
            // compare as they are.
            for (std::size_t i = 0; i < length && same; ++i)
                same = std::tolower(static_cast<unsigned char>(at[i])) ==
                       std::tolower(static_cast<unsigned char>(name[i]));
            if (same)
                return true;
        }
        // This lands on the space after the word or on the terminating null. Stepping length + 1
        // instead would run past the end after the last word.
        at += length;
        // Skips a run of spaces, so extra ones between names or at the end of a list do no harm.
        while (*at == ' ')
            ++at;
    }
    return false;
}

} // namespace

// The result is a string literal, which lives as long as the program: the caller must not free or
// change it. The columns are aligned by hand with spaces inside the text.
const char* HelpSummary() {
    return "Operators:  + - * / % ^   == != < <= > >=   and or not xor nand nor xnor\n"
           "            := += -= *= /= %=   <=> swap   ?:   ;\n"
           "Numbers:    2.5, 1e-3, 0x1F, 0b101, 0o17\n"
           "Constants:  pi epsilon inf deg true false null ans\n"
           "Functions:  abs sgn ceil floor trunc round roundn frac sqrt root exp expm1\n"
           "            log log10 log2 log1p logn pow hypot erf erfc ncdf\n"
           "            sin cos tan sec csc cot asin acos atan atan2 sinc\n"
           "            sinh cosh tanh asinh acosh atanh deg2rad rad2deg deg2grad grad2deg\n"
           "            min max avg sum mul mand mor clamp iclamp inrange\n"
           "            equal not_equal mod shl shr if\n"
           "Calculator: integrate derivative solve minimize plot fact comb perm gcd lcm\n"
           "Lines:      a := 3 keeps a; f(x, y) := x*y defines f (up to 4 parameters)\n"
           "Commands:   degrees radians precision help quit exit\n"
           "help NAME shows one of these, as in help atan2. Statements, loops, strings\n"
           "and vectors: language.md, and the manual page varnel-calc(1).\n";
}

// Writes to *entry only when a name matches; otherwise the caller's string keeps its old contents,
// so the return value must be checked first. For "MOD" the row "% mod" matches on its second word,
// and its text is copied out with a line break added.
bool HelpEntry(const std::string& name, std::string* entry) {
    // An empty name has no entry, so it is turned away without searching the table.
    if (name.empty())
        return false;
    for (const Entry& e : kEntries)
        if (Lists(e.names, name)) {
            *entry = std::string(e.text) + "\n";
            return true;
        }
    return false;
}

} // namespace cli
} // namespace Math
} // namespace Varnel

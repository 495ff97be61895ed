// SPDX-License-Identifier: MIT
// The one-line compile diagnostics (Diagnostics.h): the engine's message split and kept,
// the common mistakes reworded, control characters and broken UTF-8 shown as escapes.
#include "Diagnostics.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace Varnel {
namespace Math {
namespace detail {

namespace {

constexpr std::size_t npos = std::string::npos;

bool IsWordCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '.';
}

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The length of the UTF-8 sequence that starts at text[at], when it is complete and well
// formed (no overlong form, no surrogate, at most U+10FFFF); 0 otherwise.
std::size_t Utf8SequenceLength(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xbf; // the range of the second byte
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        low = lead == 0xe0 ? 0xa0 : 0x80;
        high = lead == 0xed ? 0x9f : 0xbf;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;
    } else {
        return 0;
    }
    if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xbf)
            return 0;
    return length;
}

// \xNN for each of the bytes.
std::string HexEscapes(const std::string& bytes) {
    static const char hex[] = "0123456789abcdef";
    std::string escaped;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        escaped += {'\\', 'x', hex[byte >> 4], hex[byte & 0xf]};
    }
    return escaped;
}

// Every message is one line of whole characters: control characters become escapes that a
// reader can see, and so do bytes that are not part of a complete UTF-8 sequence (the
// engine echoes two bytes of a token, which can cut a character in the middle).
std::string EscapeControlCharacters(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            escaped += "\\n";
        } else if (c == '\r') {
            escaped += "\\r";
        } else if (c == '\t') {
            escaped += "\\t";
        } else if (byte < 0x20 || byte == 0x7f) {
            escaped += HexEscapes(std::string(1, c));
        } else if (byte >= 0x80) {
            const std::size_t length = Utf8SequenceLength(text, i);
            if (length == 0) {
                escaped += HexEscapes(std::string(1, c));
            } else {
                escaped.append(text, i, length);
                i += length - 1;
            }
        } else {
            escaped += c;
        }
    }
    return escaped;
}

// The engine's diagnostics read "ERR234 - Undefined symbol: 'e'".
struct EngineMessage {
    std::string code;   // "ERR234", or empty when the diagnostic has another form
    std::string reason; // "Undefined symbol: 'e'"
};

EngineMessage Split(const std::string& diagnostic) {
    const std::string separator = " - ";
    const std::size_t dash = diagnostic.find(separator);
    if (diagnostic.compare(0, 3, "ERR") != 0 || dash == npos || dash == 3)
        return {std::string(), diagnostic};
    for (std::size_t i = 3; i < dash; ++i)
        if (!std::isdigit(static_cast<unsigned char>(diagnostic[i])))
            return {std::string(), diagnostic};
    return {diagnostic.substr(0, dash), diagnostic.substr(dash + separator.size())};
}

// The text between `opening` and the next quote, when reason starts with `opening`.
bool QuotedAfter(const std::string& reason, const std::string& opening, std::string* quoted) {
    if (reason.compare(0, opening.size(), opening) != 0)
        return false;
    const std::size_t end = reason.find('\'', opening.size());
    if (end == npos)
        return false;
    *quoted = reason.substr(opening.size(), end - opening.size());
    return true;
}

// A mistake put in words, and the position (0-based) the words are about.
struct Explanation {
    std::string sentence;
    std::size_t position = npos;
};

// The engine's built-in functions, for suggesting one in place of a misspelt name.
const char* const builtInFunctions[] = {
    "abs",     "acos",   "acosh", "asin",  "asinh", "atan",      "atan2",    "atanh",   "avg",
    "ceil",    "clamp",  "cos",   "cosh",  "cot",   "csc",       "deg2grad", "deg2rad", "equal",
    "erf",     "erfc",   "exp",   "expm1", "floor", "frac",      "grad2deg", "hypot",   "iclamp",
    "inrange", "log",    "log10", "log1p", "log2",  "logn",      "mand",     "max",     "min",
    "mod",     "mor",    "mul",   "ncdf",  "not",   "not_equal", "pow",      "rad2deg", "root",
    "round",   "roundn", "sec",   "sgn",   "shl",   "shr",       "sin",      "sinc",    "sinh",
    "sqrt",    "sum",    "swap",  "tan",   "tanh",  "trunc",
};

bool IsBuiltInFunction(const std::string& name) {
    const std::string lower = Lower(name);
    for (const char* function : builtInFunctions)
        if (lower == function)
            return true;
    return false;
}

// The number of insertions, deletions, substitutions and swaps of neighbours that turn
// one word into the other.
std::size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                                d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// The built-in functions nearest to a name that is not one: one edit away (two for names
// of six letters or more), those that begin or end the other word first ("sinn": sin,
// then sinc and sinh).
std::vector<std::string> NearestFunctions(const std::string& name) {
    const std::string lower = Lower(name);
    const std::size_t limit = lower.size() >= 6 ? 2 : 1;
    std::size_t best = limit;
    std::vector<std::string> nearest;
    for (const char* function : builtInFunctions) {
        const std::size_t distance = EditDistance(lower, function);
        if (distance > best)
            continue;
        if (distance < best)
            nearest.clear();
        best = distance;
        nearest.emplace_back(function);
    }
    const auto related = [&](const std::string& function) {
        const std::string& shorter = function.size() < lower.size() ? function : lower;
        const std::string& longer = function.size() < lower.size() ? lower : function;
        return longer.compare(0, shorter.size(), shorter) == 0;
    };
    std::stable_partition(nearest.begin(), nearest.end(), related);
    return nearest;
}

// The first character at or after `from` that is not a blank; npos when there is none.
std::size_t NextNonBlank(const std::string& text, std::size_t from) {
    return from >= text.size() ? npos : text.find_first_not_of(" \t\r\n", from);
}

// The last character before `limit` that is not a blank; npos when there is none.
std::size_t PreviousNonBlank(const std::string& text, std::size_t limit) {
    if (limit == 0 || text.empty())
        return npos;
    return text.find_last_not_of(" \t\r\n", std::min(limit, text.size()) - 1);
}

// The word (a name or a number) that ends at text[last], or "" when none does.
std::string WordEndingAt(const std::string& text, std::size_t last) {
    if (last == npos || last >= text.size() || !IsWordCharacter(text[last]))
        return std::string();
    std::size_t first = last;
    while (first > 0 && IsWordCharacter(text[first - 1]))
        --first;
    return text.substr(first, last - first + 1);
}

bool StartsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

bool IsDigit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// Names that users bring from other notations, and how the engine spells them.
Explanation ExplainUnknownName(const std::string& text, const std::string& name,
                               std::size_t position) {
    struct Known {
        const char* name;
        const char* advice;
    };
    static const Known known[] = {
        {"e", "Euler's number is written exp(1)"},
        {"ln", "the natural logarithm is log(x)"},
        {"arcsin", "the inverse sine is asin(x)"},
        {"arccos", "the inverse cosine is acos(x)"},
        {"arctan", "the inverse tangent is atan(x), or atan2(y, x)"},
        {"fact", "there is no factorial function: multiply the factors (5*4*3*2*1)"},
        {"factorial", "there is no factorial function: multiply the factors (5*4*3*2*1)"},
        {"nan", "not-a-number is written null"},
    };
    const std::string quoted = "unknown name '" + name + "'";
    for (const Known& entry : known)
        if (Lower(name) == entry.name)
            return {quoted + ": " + entry.advice, position};

    if (position != npos && position < text.size() &&
        text.compare(position, name.size(), name) == 0) {
        const std::size_t next = NextNonBlank(text, position + name.size());
        // "a := 2" without "var": the name is assigned before anything declares it.
        if (next != npos && text.compare(next, 2, ":=") == 0)
            return {quoted + ": declare a new variable with var, as in var " + name + " := ...",
                    position};
        // "a = 2": '=' compares, so the name is read before it has a value.
        if (next != npos && text[next] == '=' && text.compare(next, 2, "==") != 0)
            return {quoted +
                        ": '=' compares two values; give a new variable its value with "
                        "var and ':=', as in var " +
                        name + " := ...",
                    position};
        // "sinn(1)": a misspelt function.
        if (next != npos && text[next] == '(') {
            const std::vector<std::string> nearest = NearestFunctions(name);
            if (!nearest.empty()) {
                std::string sentence =
                    "unknown function '" + name + "': did you mean " + nearest[0] + "?";
                if (nearest.size() > 1) {
                    sentence += " (";
                    for (std::size_t i = 1; i < nearest.size(); ++i)
                        sentence +=
                            (i > 1 ? (i + 1 == nearest.size() ? " and " : ", ") : "") + nearest[i];
                    sentence += nearest.size() == 2 ? " is near too)" : " are near too)";
                }
                return {sentence, position};
            }
        }
    }
    return {};
}

// Where `name` last occurs as a whole word, in any letter case, before `limit`.
std::size_t FindWordBefore(const std::string& text, const std::string& name, std::size_t limit) {
    const std::string lowerText = Lower(text.substr(0, std::min(limit, text.size())));
    const std::string lowerName = Lower(name);
    std::size_t at = lowerText.rfind(lowerName);
    while (at != npos) {
        const std::size_t end = at + lowerName.size();
        const bool startsWord = at == 0 || !IsWordCharacter(lowerText[at - 1]);
        const bool endsWord = end >= text.size() || !IsWordCharacter(text[end]);
        if (startsWord && endsWord)
            return at;
        if (at == 0)
            break;
        at = lowerText.rfind(lowerName, at - 1);
    }
    return npos;
}

// A function name not followed by "(": the engine reports the '*' it put between the name
// and the next token, which the text does not hold.
Explanation ExplainCallWithoutBrackets(const std::string& text, const std::string& function,
                                       std::size_t position) {
    const std::size_t at = FindWordBefore(text, function, position);
    if (Lower(function) == "mod")
        return {"'mod' is a function, not an operator: write a % b or mod(a, b)", at};
    return {"'" + function + "' is a function: put its arguments in brackets, as in " + function +
                "(x)",
            at};
}

// Finds the first bracket that is not matched, as the engine's check does, but says which
// bracket is at fault: the engine names the closing bracket it expected and the position
// of the bracket that opened, or the closing bracket it did not expect. Strings and
// comments are skipped as the engine skips them.
Explanation ExplainBrackets(const std::string& text) {
    struct Open {
        char closer;
        std::size_t position;
    };
    std::vector<Open> open;
    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size; ++i) {
        const char c = text[i];
        const char next = i + 1 < size ? text[i + 1] : '\0';
        if (c == '\'') {
            for (++i; i < size && text[i] != '\''; ++i)
                if (text[i] == '\\')
                    ++i;
        } else if (c == '#' || (c == '/' && next == '/')) {
            i = text.find('\n', i);
            if (i == npos)
                break;
        } else if (c == '/' && next == '*') {
            i = text.find("*/", i + 2);
            if (i == npos)
                break;
            ++i;
        } else if (c == '(' || c == '[' || c == '{') {
            open.push_back({c == '(' ? ')' : c == '[' ? ']' : '}', i});
        } else if (c == ')' || c == ']' || c == '}') {
            const char opener = c == ')' ? '(' : c == ']' ? '[' : '{';
            if (open.empty())
                return {std::string("'") + c + "' has no matching '" + opener + "' before it", i};
            if (open.back().closer != c)
                return {std::string("'") + c + "' cannot close the '" + text[open.back().position] +
                            "' opened at position " + std::to_string(open.back().position + 1) +
                            ": write '" + open.back().closer + "'",
                        i};
            open.pop_back();
        }
    }
    if (open.empty())
        return {};
    return {std::string("unclosed '") + text[open.back().position] + "': add '" +
                open.back().closer + "' to close it",
            open.back().position};
}

// The engine reads a number only when the exponent written after e lies in -308..308.
Explanation ExplainNumber(const std::string& number, std::size_t position) {
    const std::size_t e = number.find_first_of("eE");
    if (e == npos)
        return {};
    const long exponent = std::strtol(number.c_str() + e + 1, nullptr, 10);
    if (exponent > 308)
        return {"the number '" + number +
                    "' cannot be read: the exponent after e must be at most 308; write inf "
                    "for infinity",
                position};
    if (exponent < -308)
        return {"the number '" + number +
                    "' cannot be read: the exponent after e must be at least -308; write 0 for "
                    "zero",
                position};
    return {};
}

// "0b12", "0x1.8": a number in base 2, 8 or 16 that the lexer refused, for a digit outside
// the base, a point, or a value of more than 4096 bits.
Explanation ExplainBasedNumber(const std::string& number, std::size_t position) {
    if (number.size() < 3 || number[0] != '0')
        return {};
    const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(number[1])));
    const char* name = nullptr;
    const char* digits = nullptr;
    unsigned radix = 0;
    if (letter == 'x') {
        name = "hexadecimal";
        digits = "0 to 9 and a to f, in either case";
        radix = 16;
    } else if (letter == 'b') {
        name = "binary";
        digits = "0 and 1";
        radix = 2;
    } else if (letter == 'o') {
        name = "octal";
        digits = "0 to 7";
        radix = 8;
    } else {
        return {};
    }
    const std::string shown = number.size() > 24 ? number.substr(0, 20) + "..." : number;
    const std::string article = letter == 'o' ? "an " : "a ";
    const std::string start = "the number '" + shown + "' cannot be read: ";
    if (number.find('.') != npos)
        return {start + article + name + " number is a whole number, without a point", position};
    for (std::size_t i = 2; i < number.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(number[i]);
        const unsigned digit = std::isdigit(c)   ? c - '0'
                               : std::isalpha(c) ? 10 + (std::tolower(c) - 'a')
                                                 : radix;
        if (digit >= radix)
            return {start + "'" + std::string(1, number[i]) + "' is not " + article + name +
                        " digit (the digits are " + digits + ")",
                    position};
    }
    return {start + "it is larger than 2^4096; every number from 2^1024 on is inf", position};
}

// The engine ends an expression early, or finds an unexpected token, where the text
// holds something of another notation: a decimal comma, brackets after a constant, a
// percent sign, an increment.
Explanation ExplainPrematureEnd(const std::string& text, std::size_t position) {
    // "1,5 + 1": a comma outside a function's brackets.
    if (position < text.size() && text[position] == ',') {
        std::string sentence = "',' only separates the arguments of a function: the decimal "
                               "point is '.'";
        if (position > 0 && position + 1 < text.size() && IsDigit(text[position - 1]) &&
            IsDigit(text[position + 1])) {
            std::size_t first = position, last = position + 1;
            while (first > 0 && IsDigit(text[first - 1]))
                --first;
            while (last + 1 < text.size() && IsDigit(text[last + 1]))
                ++last;
            std::string number = text.substr(first, last - first + 1);
            // Three digits after the comma read as thousands ("1,000"), others as a fraction.
            if (last - position == 3) {
                number.erase(position - first, 1);
                return {"',' only separates the arguments of a function: numbers have no "
                        "thousands separator, as in " +
                            number + ", and the decimal point is '.'",
                        position};
            }
            number[position - first] = '.';
            sentence += ", as in " + number;
        }
        return {sentence + ", and numbers have no thousands separator", position};
    }
    // "pi()": brackets after a name that is not a function.
    if (position < text.size() && text[position] == ')') {
        const std::size_t open = PreviousNonBlank(text, position);
        if (open != npos && text[open] == '(') {
            const std::size_t end = PreviousNonBlank(text, open);
            const std::string name = WordEndingAt(text, end);
            if (!name.empty() && !IsDigit(name[0]) && !IsBuiltInFunction(name))
                return {"'" + name + "' is not a function: write it without brackets",
                        end + 1 - name.size()};
        }
    }
    // "z++", "z--": the engine reads a sign and then finds no operand. Without a name before
    // them ("--", "1++") the signs are not meant as an increment.
    const std::size_t last = PreviousNonBlank(text, position);
    if (last != npos && last >= 1 && (text[last] == '+' || text[last] == '-') &&
        text[last - 1] == text[last]) {
        const std::string op = text.substr(last - 1, 2);
        const std::string name = WordEndingAt(text, PreviousNonBlank(text, last - 1));
        if (!name.empty() && !IsDigit(name[0]))
            return {"there is no '" + op + "' operator: write " + name + " " + op[0] + "= 1",
                    last - 1};
    }
    return {};
}

// "10%": the remainder operator without its second operand. `at` is the '%'.
Explanation ExplainPercent(const std::string& text, std::size_t at) {
    const std::string number = WordEndingAt(text, PreviousNonBlank(text, at));
    const std::string example = !number.empty() && IsDigit(number[0]) ? number + "/100" : "x/100";
    return {"'%' is the remainder operator, as in 7 % 3, and needs a number after it: for a "
            "percentage divide by 100, as in " +
                example,
            at};
}

// Characters the engine does not read, and what to write for the common ones.
Explanation ExplainCharacter(const std::string& text, std::size_t position) {
    if (position >= text.size())
        return {};
    const char c = text[position];
    // "1_000": the engine reads no digit separator.
    if (c == '_' && position > 0 && IsDigit(text[position - 1])) {
        std::size_t first = position, last = position;
        while (first > 0 && (IsWordCharacter(text[first - 1])))
            --first;
        while (last + 1 < text.size() && IsWordCharacter(text[last + 1]))
            ++last;
        std::string number = text.substr(first, last - first + 1);
        number.erase(std::remove(number.begin(), number.end(), '_'), number.end());
        return {"'_' cannot group digits: write " + number, position};
    }
    const std::size_t length = Utf8SequenceLength(text, position);
    if (length == 0)
        return {};
    const std::string bytes = text.substr(position, length);
    unsigned long codePoint = static_cast<unsigned char>(bytes[0]) & (0xff >> (length + 1));
    for (std::size_t i = 1; i < length; ++i)
        codePoint = (codePoint << 6) | (static_cast<unsigned char>(bytes[i]) & 0x3f);
    struct Known {
        unsigned long codePoint;
        const char* advice;
    };
    static const Known known[] = {
        {0x221a, "for a square root write sqrt(x)"},
        {0x00d7, "multiply with *"},
        {0x00b7, "multiply with *"},
        {0x22c5, "multiply with *"},
        {0x00f7, "divide with /"},
        {0x2212, "subtract with -"},
        {0x03c0, "write pi"},
        {0x00b2, "write ^2"},
        {0x00b3, "write ^3"},
        {0x2264, "write <="},
        {0x2265, "write >="},
        {0x2260, "write !="},
        {0x221e, "write inf"},
    };
    char name[16];
    std::snprintf(name, sizeof name, "U+%04lX", codePoint);
    std::string sentence = std::string("the character ") + name + " (" + HexEscapes(bytes) +
                           ") is not part of the language";
    for (const Known& entry : known)
        if (entry.codePoint == codePoint)
            return {sentence + ": " + entry.advice, position};
    return {sentence + ": outside strings and comments a text is written in ASCII", position};
}

// "log(8, 2)": a function of one argument given two, where another function takes them.
Explanation ExplainArgumentCount(const std::string& function, const std::string& text,
                                 std::size_t position) {
    struct Known {
        const char* name;
        const char* advice;
    };
    static const Known known[] = {
        {"log", "for the logarithm to a base write logn(x, base)"},
        {"log10", "for the logarithm to another base write logn(x, base)"},
        {"log2", "for the logarithm to another base write logn(x, base)"},
        {"sqrt", "for the n-th root write root(x, n)"},
        {"round", "to round to n decimal places write roundn(x, n)"},
    };
    for (const Known& entry : known)
        if (Lower(function) == entry.name)
            return {"'" + function + "' takes one argument: " + entry.advice,
                    position == npos ? npos
                                     : FindWordBefore(text, function, position + function.size())};
    return {};
}

Explanation Explain(const std::string& text, const EngineMessage& message, std::size_t position) {
    std::string quoted;
    if (QuotedAfter(message.reason, "Undefined symbol: '", &quoted))
        return ExplainUnknownName(text, quoted, position);
    if (QuotedAfter(message.reason, "Expected a '(' at start of function call to '", &quoted))
        return ExplainCallWithoutBrackets(text, quoted, position);
    if (message.reason.compare(0, 20, "Mismatched brackets:") == 0)
        return ExplainBrackets(text);
    if (QuotedAfter(message.reason, "Invalid numeric token: '", &quoted))
        return ExplainNumber(quoted, position);
    if (StartsWith(message.reason, "Invalid numeric token: 0"))
        return ExplainBasedNumber(message.reason.substr(23), position);
    if (QuotedAfter(message.reason, "Invalid number of input parameters for call to function: '",
                    &quoted))
        return ExplainArgumentCount(quoted, text, position);
    if (QuotedAfter(message.reason, "Expected ';' after variable '", &quoted) &&
        position < text.size() && text[position] == '=' && text.compare(position, 2, "==") != 0)
        return {"'=' compares two values: give the variable its value with ':=', as in var " +
                    quoted + " := ...",
                position};
    if (StartsWith(message.reason, "General token error"))
        return ExplainCharacter(text, position);
    if (StartsWith(message.reason, "Premature end of expression[") ||
        StartsWith(message.reason, "Invalid token sequence")) {
        // "10%", "(10%)": the '%' is the last thing before the end or a closing bracket.
        const std::size_t percent = position < text.size() && text[position] == '%'
                                        ? position
                                        : PreviousNonBlank(text, position);
        const std::size_t after = percent == npos ? npos : NextNonBlank(text, percent + 1);
        if (percent != npos && text[percent] == '%' &&
            (after == npos || std::string(");,]}").find(text[after]) != npos))
            return ExplainPercent(text, percent);
        if (!StartsWith(message.reason, "Invalid token sequence")) {
            Explanation explanation = ExplainPrematureEnd(text, position);
            if (!explanation.sentence.empty())
                return explanation;
        }
    }
    // "&&" and "||": the engine reports the second '&' or '|' as a misused word.
    for (const char* pair : {"&&", "||"}) {
        if (position >= text.size() || text[position] != pair[0])
            continue;
        std::size_t at = npos;
        if (position >= 1 && text.compare(position - 1, 2, pair) == 0)
            at = position - 1;
        else if (text.compare(position, 2, pair) == 0)
            at = position;
        if (at != npos)
            return {std::string("there is no '") + pair + "' operator: write " +
                        (pair[0] == '&' ? "and (or &)" : "or (or |)"),
                    at};
    }
    if (position < text.size() && text.compare(position, 2, "**") == 0)
        return {"there is no '**' operator: powers are written with ^, as in 2^3", position};
    // A lone '!' (not "!="), whatever the engine made of it.
    if (position < text.size() && text[position] == '!' &&
        (position + 1 == text.size() || text[position + 1] != '='))
        return {"there is no '!' operator: for a factorial multiply the factors (5*4*3*2*1), "
                "and write logical negation as not(x)",
                position};
    return {};
}

// " (at position N)", counting from 1; the end of the text is a position too.
std::string Where(const std::string& text, std::size_t position) {
    if (text.empty() || position > text.size())
        return std::string();
    return " (at position " + std::to_string(position + 1) + ")";
}

} // namespace

std::string EscapeForMessage(const std::string& text) {
    return EscapeControlCharacters(text);
}

std::string DescribeCompileError(const std::string& expressionText,
                                 const std::string& engineDiagnostic, std::size_t position) {
    const EngineMessage message = Split(engineDiagnostic);
    const Explanation explanation = Explain(expressionText, message, position);
    if (explanation.sentence.empty() || message.code.empty())
        return EscapeControlCharacters(engineDiagnostic + Where(expressionText, position));
    return EscapeControlCharacters(explanation.sentence +
                                   Where(expressionText, explanation.position) + " [" +
                                   message.code + "]");
}

} // namespace detail
} // namespace Math
} // namespace Varnel

// SPDX-License-Identifier: MIT
#include "Diagnostics.h"

#include <algorithm>
#include <cctype>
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

// Every message is one line: control characters become escapes that a reader can see.
std::string EscapeControlCharacters(const std::string& text) {
    static const char hex[] = "0123456789abcdef";
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n')
            escaped += "\\n";
        else if (c == '\r')
            escaped += "\\r";
        else if (c == '\t')
            escaped += "\\t";
        else if (byte < 0x20 || byte == 0x7f)
            escaped += {'\\', 'x', hex[byte >> 4], hex[byte & 0xf]};
        else
            escaped += c;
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

    // "0xff" reaches the parser as the number 0 next to the name "xff".
    const bool afterZero = position != npos && position >= 1 && position <= text.size() &&
                           text[position - 1] == '0' &&
                           (position == 1 || !IsWordCharacter(text[position - 2]));
    if (afterZero && name.size() >= 2 && (name[0] == 'x' || name[0] == 'X') &&
        name.find_first_not_of("0123456789abcdefABCDEF", 1) == npos) {
        std::string sentence = "hexadecimal numbers are not supported: write 0" + name;
        if (name.size() <= 17)
            sentence += " as " + std::to_string(std::strtoull(name.c_str() + 1, nullptr, 16));
        else
            sentence += " in decimal";
        return {sentence, position - 1};
    }

    // "a := 2" without "var": the name is assigned before anything declares it.
    if (position != npos && position < text.size() &&
        text.compare(position, name.size(), name) == 0) {
        const std::size_t next = text.find_first_not_of(" \t\r\n", position + name.size());
        if (next != npos && text.compare(next, 2, ":=") == 0)
            return {quoted + ": declare a new variable with var, as in var " + name + " := ...",
                    position};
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

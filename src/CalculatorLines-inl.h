// SPDX-License-Identifier: MIT
// What the calculator's engine side (Calculator-inl.h, on doubles) and the precise
// calculator's (PrecisionEngine.cpp, on many digits) share, whatever the number type: the
// reading of a line (definitions, assignments, vector declarations, statements), the texts
// in degrees, a defined function's deadline check and the thread's work check. Included by
// each unit that includes the engine and runs a calculator on it.
#ifndef VARNEL_MATH_CALCULATOR_LINES_INL_H
#define VARNEL_MATH_CALCULATOR_LINES_INL_H

#include "ExpressionTemplates.h"

#include <cctype>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace Varnel {
namespace Math {
namespace detail {

// The functions whose angles the unit changes, and the names the calculator's functions in
// degrees have in its table: a '.' keeps them apart from any name a line would choose.
struct AngleName {
    const char* name;
    const char* inDegrees;
};
constexpr AngleName kAngleNames[] = {
    {"sin", "deg.sin"},   {"cos", "deg.cos"},     {"tan", "deg.tan"},   {"sec", "deg.sec"},
    {"csc", "deg.csc"},   {"cot", "deg.cot"},     {"asin", "deg.asin"}, {"acos", "deg.acos"},
    {"atan", "deg.atan"}, {"atan2", "deg.atan2"},
};

// The lexer's tokens of a text, or false when the lexer refuses it (the compile then says
// why). Comments are not tokens.
inline bool Tokens(const std::string& text, exprtk::lexer::generator& tokens) {
    return tokens.process(text);
}

inline bool IsNameStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

inline bool IsNamePart(char c) {
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

inline void SkipSpace(const std::string& text, std::size_t& at) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
}

// A name at `at` (moving past it), or an empty string.
inline std::string ReadName(const std::string& text, std::size_t& at) {
    const std::size_t start = at;
    if (at < text.size() && IsNameStart(text[at]))
        while (at < text.size() && IsNamePart(text[at]))
            ++at;
    return text.substr(start, at - start);
}

inline bool ReadWord(const std::string& text, std::size_t& at, const char* word) {
    const std::size_t length = std::strlen(word);
    if (text.compare(at, length, word) != 0)
        return false;
    at += length;
    return true;
}

// `name(p1, ..., pk) := body`: the name, the parameters and where the body starts.
struct Definition {
    std::string name;
    std::vector<std::string> parameters;
    std::size_t body = 0;
};

inline bool ReadDefinition(const std::string& line, Definition* definition) {
    std::size_t at = 0;
    SkipSpace(line, at);
    definition->name = ReadName(line, at);
    SkipSpace(line, at);
    if (definition->name.empty() || !ReadWord(line, at, "("))
        return false;
    do {
        SkipSpace(line, at);
        const std::string parameter = ReadName(line, at);
        if (parameter.empty())
            return false;
        definition->parameters.push_back(parameter);
        SkipSpace(line, at);
    } while (ReadWord(line, at, ","));
    if (!ReadWord(line, at, ")"))
        return false;
    SkipSpace(line, at);
    if (!ReadWord(line, at, ":="))
        return false;
    definition->body = at;
    return true;
}

// `name := text`, `var name := text` or `const var name := text`: the name, and where
// "var" starts (npos without).
inline bool ReadAssignment(const std::string& line, std::string* name, std::size_t* var) {
    std::size_t at = 0;
    SkipSpace(line, at);
    *var = std::string::npos;
    const std::size_t constant = at;
    if (!(ReadWord(line, at, "const") && at < line.size() &&
          std::isspace(static_cast<unsigned char>(line[at]))))
        at = constant;
    SkipSpace(line, at);
    const std::size_t start = at;
    if (ReadWord(line, at, "var") && at < line.size() &&
        std::isspace(static_cast<unsigned char>(line[at]))) {
        *var = start;
        SkipSpace(line, at);
    } else {
        at = start;
    }
    *name = ReadName(line, at);
    SkipSpace(line, at);
    return !name->empty() && ReadWord(line, at, ":=");
}

// `var name[`: the line declares a vector.
inline bool DeclaresVector(const std::string& line) {
    std::size_t at = 0;
    SkipSpace(line, at);
    if (!ReadWord(line, at, "var") || at >= line.size() ||
        !std::isspace(static_cast<unsigned char>(line[at])))
        return false;
    SkipSpace(line, at);
    if (ReadName(line, at).empty())
        return false;
    SkipSpace(line, at);
    return ReadWord(line, at, "[");
}

// The statements of a line beyond the first: a ';' outside brackets that something follows.
inline bool HasSeveralStatements(exprtk::lexer::generator& tokens) {
    using token = exprtk::lexer::token;
    int depth = 0;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const token::token_type type = tokens[i].type;
        if (type == token::e_lbracket || type == token::e_lsqrbracket ||
            type == token::e_lcrlbracket)
            ++depth;
        else if (type == token::e_rbracket || type == token::e_rsqrbracket ||
                 type == token::e_rcrlbracket)
            --depth;
        else if (type == token::e_eof && depth == 0 && i + 1 < tokens.size())
            return true;
    }
    return false;
}

// A function that a line defined, as later lines call it: every call checks the line's
// time limit and cancellation before it runs the engine's compiled function, so that
// functions calling each other (each call of f1 making two of f0, and so on) stop with
// the line however few loops their bodies have.
template <typename T> class CheckedFunction final : public exprtk::ifunction<T> {
public:
    CheckedFunction(exprtk::ifunction<T>& function, const Deadline& deadline)
        : exprtk::ifunction<T>(function.param_count), function_(function), deadline_(deadline) {}

    using exprtk::ifunction<T>::operator();

    T operator()(const T& a) override {
        deadline_.ThrowIfExpired();
        return function_(a);
    }
    T operator()(const T& a, const T& b) override {
        deadline_.ThrowIfExpired();
        return function_(a, b);
    }
    T operator()(const T& a, const T& b, const T& c) override {
        deadline_.ThrowIfExpired();
        return function_(a, b, c);
    }
    T operator()(const T& a, const T& b, const T& c, const T& d) override {
        deadline_.ThrowIfExpired();
        return function_(a, b, c, d);
    }

private:
    exprtk::ifunction<T>& function_;
    const Deadline& deadline_;
};

// Sets the thread's work check for a compile the library does not run through Compile
// (a definition, on the compositor's parser), and puts back the one before.
class ThreadWorkCheck {
public:
    explicit ThreadWorkCheck(exprtk::details::work_check* check)
        : previous_(exprtk::details::thread_work_check()) {
        exprtk::details::thread_work_check() = check;
    }
    ~ThreadWorkCheck() { exprtk::details::thread_work_check() = previous_; }
    ThreadWorkCheck(const ThreadWorkCheck&) = delete;
    ThreadWorkCheck& operator=(const ThreadWorkCheck&) = delete;

private:
    exprtk::details::work_check* const previous_;
};

inline std::string TextTooLong(std::size_t size, std::size_t limit) {
    return "text of " + std::to_string(size) + " bytes exceeds the limit of " +
           std::to_string(limit) + " bytes";
}

// plot('text', 'x', a, b) on its line alone: the first token is the name, and the
// bracket after it closes at the end.
inline bool IsPlotLine(exprtk::lexer::generator& tokens) {
    using token = exprtk::lexer::token;
    if (tokens.size() < 2 || tokens[0].type != token::e_symbol ||
        !exprtk::details::imatch(tokens[0].value, "plot") || tokens[1].type != token::e_lbracket)
        return false;
    int depth = 0;
    std::size_t i = 1;
    for (; i < tokens.size(); ++i) {
        const token::token_type type = tokens[i].type;
        if (type == token::e_lbracket || type == token::e_lsqrbracket ||
            type == token::e_lcrlbracket)
            ++depth;
        else if (type == token::e_rbracket || type == token::e_rsqrbracket ||
                 type == token::e_rcrlbracket)
            --depth;
        if (depth == 0)
            break;
    }
    for (++i; i < tokens.size(); ++i)
        if (tokens[i].type != token::e_eof)
            return false;
    return depth == 0;
}

// A text as the calculator compiles it: in degrees, each call of a trigonometric function ("sin(",
// in any letter case) calls the calculator's function in degrees ("deg.sin(") instead,
// and deg, one degree in the unit of angles, is "(1)". Strings and comments are left as
// they are.
inline std::string TextInUnit(const std::string& text, bool degrees) {
    if (!degrees)
        return text;
    exprtk::lexer::generator tokens;
    if (!Tokens(text, tokens))
        return text;
    using token = exprtk::lexer::token;
    std::string result;
    std::size_t copied = 0;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].type != token::e_symbol)
            continue;
        if (exprtk::details::imatch(tokens[i].value, "deg")) {
            result.append(text, copied, tokens[i].position - copied).append("(1)");
            copied = tokens[i].position + tokens[i].value.size();
            continue;
        }
        if (i + 1 == tokens.size() || tokens[i + 1].type != token::e_lbracket)
            continue;
        for (const AngleName& angle : kAngleNames) {
            if (!exprtk::details::imatch(tokens[i].value, angle.name))
                continue;
            result.append(text, copied, tokens[i].position - copied).append(angle.inDegrees);
            copied = tokens[i].position + tokens[i].value.size();
            break;
        }
    }
    return result.append(text, copied, std::string::npos);
}

} // namespace detail
} // namespace Math
} // namespace Varnel

#endif

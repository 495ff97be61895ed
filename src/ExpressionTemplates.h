// SPDX-License-Identifier: MIT
// TemplateContainer: every evaluation of the library goes through these templates, and
// this is the only header that includes the exprtk engine. Expression.cpp includes it
// and instantiates the templates for double.
//
// Each template follows the same recipe on objects local to the call: a symbol table,
// the template's own names, the built-in constants (pi, epsilon, inf), an expression,
// a parser with default settings, one compile whose result is not needed (a text that
// does not compile leaves the expression at NaN), the evaluation, and destruction in
// reverse order. Nothing is kept from one call to the next.
#ifndef VARNEL_MATH_EXPRESSION_TEMPLATES_H
#define VARNEL_MATH_EXPRESSION_TEMPLATES_H

// String ranges with a computed start or end are checked when they are evaluated
// instead of reading or writing past the string.
#define exprtk_enable_range_runtime_checks
#include <exprtk.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace Varnel {
namespace Math {

namespace detail {

// Turns an out-of-range vector index into an exception instead of an access outside the
// vector. The engine consults it only when the index is not a compile-time constant.
class VectorAccessCheck final : public exprtk::vector_access_runtime_check {
public:
    bool handle_runtime_violation(violation_context&) override {
        throw std::out_of_range("vector index out of range");
    }
};

// The few texts that the engine compiles into code that reads or writes outside memory
// and that it has no run-time check for are refused before they reach the parser. The
// test works on the engine's own tokens and is kept narrow: it refuses
//  - "const var NAME" without ":=": the engine reads an initial value that is not there;
//  - "swap(...)" with a vector size "v[]" as an argument: the engine swaps through it as
//    if it were a variable;
//  - "v := EXPR" with v a whole vector and EXPR a vector expression (not just another
//    vector) holding a whole vector that is longer than v, or whose length cannot be read
//    from its declaration: the engine writes the longer result into v's storage. The
//    same holds for a declaration "var v[SIZE] := EXPR" whose EXPR starts with a vector's
//    name, which the engine takes as a vector expression to initialise v from.
// Returns an empty string for a text that may be compiled, else why it may not.
class UnsafeTextGuard {
public:
    explicit UnsafeTextGuard(const std::string& expressionText) {
        // A text the lexer cannot read is left for the parser to reject with its reason.
        if (!lexer_.process(expressionText))
            return;
        for (std::size_t i = 0; i < lexer_.size(); ++i)
            tokens_.push_back(lexer_[i]);
        CollectVectorSizes();
    }

    std::string Refusal() const {
        for (std::size_t i = 0; i < tokens_.size(); ++i) {
            if (IsWord(i, "const") && IsWord(i + 1, "var") && Is(i + 2, Token::e_symbol) &&
                !Is(i + 3, Token::e_assign))
                return Refuse(i, "a constant must be given a value with ':='");
            if (IsWord(i, "swap") && Is(i + 1, Token::e_lbracket) && SwapTakesVectorSize(i + 2))
                return Refuse(i, "swap cannot take a vector size");
            if (AssignsLongerVector(i))
                return Refuse(i, "a vector cannot be assigned from a longer vector");
        }
        return std::string();
    }

private:
    using Token = exprtk::lexer::token;
    static constexpr double kUnknownSize = -1;

    bool Is(std::size_t i, Token::token_type type) const {
        return i < tokens_.size() && tokens_[i].type == type;
    }
    bool IsWord(std::size_t i, const char* word) const {
        return Is(i, Token::e_symbol) && exprtk::details::imatch(tokens_[i].value, word);
    }
    static bool Opens(Token::token_type type) {
        return type == Token::e_lbracket || type == Token::e_lsqrbracket ||
               type == Token::e_lcrlbracket;
    }
    static bool Closes(Token::token_type type) {
        return type == Token::e_rbracket || type == Token::e_rsqrbracket ||
               type == Token::e_rcrlbracket;
    }
    static std::string Lower(std::string name) {
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return name;
    }
    std::string Refuse(std::size_t i, const char* why) const {
        return std::string("refused: ") + why + " (at position " +
               std::to_string(tokens_[i].position + 1) + ")";
    }

    // "var NAME[SIZE]" declares a vector; its size is known when SIZE is one number.
    // A name declared twice with different sizes has no known size.
    void CollectVectorSizes() {
        for (std::size_t i = 0; i + 3 < tokens_.size(); ++i) {
            if (!IsWord(i, "var") || !Is(i + 1, Token::e_symbol) ||
                !Is(i + 2, Token::e_lsqrbracket))
                continue;
            // The number is read as the engine reads it; the C library's reading would
            // follow the process's locale and take "0.4e1" as 0 under a decimal comma.
            double size = kUnknownSize;
            if (Is(i + 3, Token::e_number) && Is(i + 4, Token::e_rsqrbracket) &&
                !exprtk::details::string_to_real(tokens_[i + 3].value, size))
                size = kUnknownSize;
            const auto inserted = vectorSizes_.emplace(Lower(tokens_[i + 1].value), size);
            if (!inserted.second && inserted.first->second != size)
                inserted.first->second = kUnknownSize;
        }
    }

    // A whole vector is a declared vector name that is not indexed ("v", not "v[1]").
    bool IsWholeVector(std::size_t i, double& size) const {
        if (!Is(i, Token::e_symbol) || Is(i + 1, Token::e_lsqrbracket))
            return false;
        const auto found = vectorSizes_.find(Lower(tokens_[i].value));
        if (found == vectorSizes_.end())
            return false;
        size = found->second;
        return true;
    }

    // Where the right-hand side of an assignment at i ends: at the end of its statement, a
    // comma, or the bracket that encloses the assignment.
    std::size_t EndOfRightHandSide(std::size_t i) const {
        int depth = 0;
        std::size_t j = i + 1;
        for (; j < tokens_.size(); ++j) {
            const Token::token_type type = tokens_[j].type;
            if (Opens(type))
                ++depth;
            else if (Closes(type) && --depth < 0)
                break;
            else if (depth == 0 &&
                     (type == Token::e_eof || type == Token::e_comma || tokens_[j].value == ";"))
                break;
        }
        return j;
    }

    // "var v[SIZE] := EXPR" with EXPR starting with the name of a vector: sets the size
    // of v and the position of ":=".
    bool InitialisesFromVector(std::size_t i, double& target, std::size_t& assign) const {
        if (!IsWord(i, "var") || !Is(i + 1, Token::e_symbol) || !Is(i + 2, Token::e_lsqrbracket))
            return false;
        int depth = 0;
        std::size_t j = i + 2;
        for (; j < tokens_.size(); ++j) {
            if (Opens(tokens_[j].type))
                ++depth;
            else if (Closes(tokens_[j].type) && --depth == 0)
                break;
        }
        if (!Is(j, Token::e_rsqrbracket) || !Is(j + 1, Token::e_assign) ||
            !Is(j + 2, Token::e_symbol) || vectorSizes_.count(Lower(tokens_[j + 2].value)) == 0)
            return false;
        target = vectorSizes_.at(Lower(tokens_[i + 1].value));
        assign = j + 1;
        return true;
    }

    // "v := EXPR" with v a whole vector, or a declaration that initialises v from a vector
    // expression. Compound assignments ("+=" and the like) and a plain copy from one vector
    // ("v := w") never write past v.
    bool AssignsLongerVector(std::size_t i) const {
        double target = 0;
        std::size_t assign = i + 1;
        if (!(IsWholeVector(i, target) && Is(assign, Token::e_assign)) &&
            !InitialisesFromVector(i, target, assign))
            return false;
        const std::size_t end = EndOfRightHandSide(assign);
        double source = 0;
        if (end == assign + 2 && IsWholeVector(assign + 1, source))
            return false;
        for (std::size_t j = assign + 1; j < end; ++j) {
            if (IsWholeVector(j, source) &&
                (target == kUnknownSize || source == kUnknownSize || source > target))
                return true;
        }
        return false;
    }

    // From just inside "swap(": is an argument, at the top level of the call, "NAME[]"?
    bool SwapTakesVectorSize(std::size_t i) const {
        int depth = 0;
        for (std::size_t j = i; j < tokens_.size(); ++j) {
            const Token::token_type type = tokens_[j].type;
            if (depth == 0 && Is(j, Token::e_symbol) && Is(j + 1, Token::e_lsqrbracket) &&
                Is(j + 2, Token::e_rsqrbracket))
                return true;
            if (Opens(type))
                ++depth;
            else if (Closes(type) && --depth < 0)
                return false;
        }
        return false;
    }

    exprtk::lexer::generator lexer_;
    std::vector<Token> tokens_;
    std::map<std::string, double> vectorSizes_;
};

// Every refusal needs one of the words "const", "swap" or "var" (a vector is declared with
// "var"). Most texts have none, and a plain scan for them spares the second lexing pass.
inline bool MayBeRefused(const std::string& expressionText) {
    auto sameLetter = [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == b;
    };
    for (const char* word : {"const", "swap", "var"}) {
        if (std::search(expressionText.begin(), expressionText.end(), word,
                        word + std::strlen(word), sameLetter) != expressionText.end())
            return true;
    }
    return false;
}

inline std::string RefuseUnsafeText(const std::string& expressionText) {
    if (!MayBeRefused(expressionText))
        return std::string();
    return UnsafeTextGuard(expressionText).Refusal();
}

template <typename T> T Failure() {
    return std::numeric_limits<T>::quiet_NaN();
}

// Writes a saved value back into the calculus variable when the call ends, on every path
// (a fault or running out of memory half-way through a procedure included).
template <typename T> class RestoreOnExit {
public:
    explicit RestoreOnExit(T& variable) : variable_(variable), saved_(variable) {}
    ~RestoreOnExit() {
        if (std::memcmp(&variable_, &saved_, sizeof(T)) != 0)
            variable_ = saved_;
    }
    RestoreOnExit(const RestoreOnExit&) = delete;
    RestoreOnExit& operator=(const RestoreOnExit&) = delete;

private:
    T& variable_;
    const T saved_;
};

// Steps 4 to 9 of the recipe: compiles the text against the table and returns what
// produce makes of the expression. A fault of the engine while compiling or evaluating
// becomes the failure value; running out of memory reaches the caller.
template <typename T, typename Produce>
T Evaluate(const std::string& expressionText, exprtk::symbol_table<T>& table, Produce produce) {
    VectorAccessCheck check;
    exprtk::expression<T> expression;
    expression.register_symbol_table(table);
    exprtk::parser<T> parser;
    parser.register_vector_access_runtime_check(check);
    try {
        if (RefuseUnsafeText(expressionText).empty())
            parser.compile(expressionText, expression);
        return produce(expression);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        return Failure<T>();
    }
}

// The one-shot compute: built-in constants first, then x, y and z as far as given. On
// failure *reason (when not null) says why and result is left alone.
template <typename T>
bool Compute(const std::string& expressionText, const T* const* values, std::size_t count,
             T& result, std::string* reason) {
    static const std::string names[] = {"x", "y", "z"};
    VectorAccessCheck check;
    exprtk::symbol_table<T> table;
    table.add_constants();
    for (std::size_t i = 0; i < count; ++i)
        table.add_constant(names[i], *values[i]);
    exprtk::expression<T> expression;
    expression.register_symbol_table(table);
    exprtk::parser<T> parser;
    parser.register_vector_access_runtime_check(check);
    try {
        std::string refusal = RefuseUnsafeText(expressionText);
        if (!refusal.empty()) {
            if (reason)
                *reason = std::move(refusal);
            return false;
        }
        if (!parser.compile(expressionText, expression)) {
            if (reason) {
                exprtk::parser_error::type error = parser.get_error(0);
                *reason = error.diagnostic;
                if (!expressionText.empty() && error.token.position <= expressionText.size())
                    *reason += " (at position " + std::to_string(error.token.position + 1) + ")";
            }
            return false;
        }
        const T value = expression.value();
        result = value;
        return true;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        if (reason)
            *reason = std::string("run-time fault: ") + e.what();
        return false;
    } catch (...) {
        if (reason)
            *reason = "run-time fault";
        return false;
    }
}

} // namespace detail

class TemplateContainer {
public:
    template <typename T> T ExecuteOpen(const std::string& expressionText) {
        exprtk::symbol_table<T> table;
        table.add_constants();
        return detail::Evaluate(expressionText, table, [](auto& e) { return e.value(); });
    }

    template <typename T>
    T ExecuteExpression(const std::string& expressionText, T& variableValue,
                        const std::string& variableName) {
        exprtk::symbol_table<T> table;
        table.add_constant(variableName, variableValue);
        table.add_constants();
        return detail::Evaluate(expressionText, table, [](auto& e) { return e.value(); });
    }

    template <typename T>
    T ExecuteExpressionMulti(const std::string& expressionText,
                             const std::map<std::string, T>& variables) {
        exprtk::symbol_table<T> table;
        for (const auto& entry : variables)
            table.add_constant(entry.first, entry.second);
        table.add_constants();
        return detail::Evaluate(expressionText, table, [](auto& e) { return e.value(); });
    }

    template <typename T>
    T ExecuteExpressionDerivative(const std::string& expressionText, T& variableValue,
                                  const std::string& variableName,
                                  const std::map<std::string, T>& variables) {
        return Calculus(expressionText, variableValue, variableName, variables,
                        [&](auto& e) { return exprtk::derivative(e, variableName); });
    }

    template <typename T>
    T ExecuteExpressionSecondDerivative(const std::string& expressionText, T& variableValue,
                                        const std::string& variableName,
                                        const std::map<std::string, T>& variables) {
        return Calculus(expressionText, variableValue, variableName, variables,
                        [&](auto& e) { return exprtk::second_derivative(e, variableName); });
    }

    template <typename T>
    T ExecuteExpressionThirdDerivative(const std::string& expressionText, T& variableValue,
                                       const std::string& variableName,
                                       const std::map<std::string, T>& variables) {
        return Calculus(expressionText, variableValue, variableName, variables,
                        [&](auto& e) { return exprtk::third_derivative(e, variableName); });
    }

    // Reversed bounds integrate the other way round and negate, so that the integral from
    // b to a is minus the integral from a to b.
    template <typename T>
    T ExecuteExpressionIntegrate(const std::string& expressionText, T& variableValue,
                                 const std::string& variableName, const T& lowerBound,
                                 const T& upperBound, const std::map<std::string, T>& variables) {
        return Calculus(expressionText, variableValue, variableName, variables, [&](auto& e) {
            if (!(lowerBound > upperBound))
                return exprtk::integrate(e, variableName, lowerBound, upperBound);
            const T swapped = exprtk::integrate(e, variableName, upperBound, lowerBound);
            return std::isnan(swapped) ? swapped : -swapped;
        });
    }

    template <typename T>
    bool ExecuteExpressionCompute(const std::string& expressionText, T& result) {
        return detail::Compute<T>(expressionText, nullptr, 0, result, nullptr);
    }

    template <typename T>
    bool ExecuteExpressionCompute(const std::string& expressionText, const T& x, T& result) {
        const T* values[] = {&x};
        return detail::Compute<T>(expressionText, values, 1, result, nullptr);
    }

    template <typename T>
    bool ExecuteExpressionCompute(const std::string& expressionText, const T& x, const T& y,
                                  T& result) {
        const T* values[] = {&x, &y};
        return detail::Compute<T>(expressionText, values, 2, result, nullptr);
    }

    template <typename T>
    bool ExecuteExpressionCompute(const std::string& expressionText, const T& x, const T& y,
                                  const T& z, T& result) {
        const T* values[] = {&x, &y, &z};
        return detail::Compute<T>(expressionText, values, 3, result, nullptr);
    }

    // Why the one-shot compute without values fails on the text; empty when it succeeds.
    template <typename T> std::string ExecuteDiagnose(const std::string& expressionText) {
        T result = T(0);
        std::string reason;
        detail::Compute<T>(expressionText, nullptr, 0, result, &reason);
        return reason;
    }

private:
    // The calculus recipe: the variable bound to the caller's double first, then the map
    // as constants, then the built-in constants. The procedure looks the variable up
    // itself (a refused name gives NaN before anything is evaluated) and puts back its
    // value when done; RestoreOnExit does the same when a fault cuts it short.
    template <typename T, typename Procedure>
    T Calculus(const std::string& expressionText, T& variableValue, const std::string& variableName,
               const std::map<std::string, T>& variables, Procedure procedure) {
        detail::RestoreOnExit<T> restore(variableValue);
        exprtk::symbol_table<T> table;
        table.add_variable(variableName, variableValue);
        for (const auto& entry : variables)
            table.add_constant(entry.first, entry.second);
        table.add_constants();
        return detail::Evaluate(expressionText, table, procedure);
    }
};

} // namespace Math
} // namespace Varnel

#endif

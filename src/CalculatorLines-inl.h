// SPDX-License-Identifier: MIT
// What the calculator's engine side (Calculator-inl.h, on doubles) and the precise
// calculator's (PrecisionEngine.cpp, on many digits) share, whatever the number type: the
// reading of a line (definitions, assignments, vector declarations, statements), the texts
// in degrees, a defined function's deadline check, the thread's work check and the trace
// of a line's calculus calls. Included by each unit that includes the engine and runs a
// calculator on it, through CalculatorSession-inl.h.
#ifndef VARNEL_MATH_CALCULATOR_LINES_INL_H
#define VARNEL_MATH_CALCULATOR_LINES_INL_H

#include "Calculator.h"
#include "CompiledText.h"
#include "ExpressionTemplates.h"
#include "Limits.h"
#include "VectorAccessCheck.h"

#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <deque>
#include <limits>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace Varnel {
namespace Math {
namespace detail {

// A trigonometric function in degrees (Angles.h on doubles), which the calculator puts in
// place of the engine's in degrees mode (see TextInUnit).
template <typename T> class AngleFunction final : public exprtk::ifunction<T> {
public:
    using One = T (*)(T);
    using Two = T (*)(T, T);

    explicit AngleFunction(One one) : exprtk::ifunction<T>(1), one_(one) {}
    explicit AngleFunction(Two two) : exprtk::ifunction<T>(2), two_(two) {}

    using exprtk::ifunction<T>::operator();

    T operator()(const T& a) override { return one_(a); }
    T operator()(const T& a, const T& b) override { return two_(a, b); }

private:
    One one_ = nullptr;
    Two two_ = nullptr;
};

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

// How a token changes the depth of brackets: +1 for an opening one of any kind, -1 for a
// closing one, 0 for the rest.
inline int BracketStep(exprtk::lexer::token::token_type type) {
    using token = exprtk::lexer::token;
    if (type == token::e_lbracket || type == token::e_lsqrbracket || type == token::e_lcrlbracket)
        return 1;
    if (type == token::e_rbracket || type == token::e_rsqrbracket || type == token::e_rcrlbracket)
        return -1;
    return 0;
}

// The statements of a line beyond the first: a ';' outside brackets that something follows.
inline bool HasSeveralStatements(exprtk::lexer::generator& tokens) {
    using token = exprtk::lexer::token;
    int depth = 0;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const token::token_type type = tokens[i].type;
        depth += BracketStep(type);
        if (type == token::e_eof && depth == 0 && i + 1 < tokens.size())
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
        depth += BracketStep(type);
        if (depth == 0)
            break;
    }
    for (++i; i < tokens.size(); ++i)
        if (tokens[i].type != token::e_eof)
            return false;
    return depth == 0;
}

// What a calculator on numbers of type T keeps from line to line in its table (ans aside):
// the storage of every number, constant, string and vector lines kept, the names in the
// order lines added them, and the rules that say what a line keeps. A snapshot taken
// before a line puts the table back where the line fails.
template <typename T> class KeptTable {
public:
    explicit KeptTable(exprtk::symbol_table<T>* table) : table_(*table) {}
    KeptTable(const KeptTable&) = delete;
    KeptTable& operator=(const KeptTable&) = delete;

    // What the kept table holds before a line: the value of ans and of everything lines
    // kept (all of it lives in the storage below), and how many names lines had kept.
    struct Snapshot {
        T answer{};
        std::vector<T> values;
        std::vector<std::string> texts;
        std::vector<std::vector<T>> arrays;
        std::size_t kept = 0, constants = 0;
    };

    Snapshot Take(const T& answer) const {
        Snapshot snapshot;
        snapshot.answer = answer;
        snapshot.values.assign(values_.begin(), values_.end());
        snapshot.texts.assign(texts_.begin(), texts_.end());
        snapshot.arrays.assign(arrays_.begin(), arrays_.end());
        snapshot.kept = kept_.size();
        snapshot.constants = constants_.size();
        return snapshot;
    }

    // Puts the kept table back as the snapshot found it: the names the line added are
    // removed (nothing compiled that outlives the line refers to them: functions are
    // defined on lines of their own), and every value is written back.
    void Restore(const Snapshot& snapshot, T* answer) {
        while (kept_.size() > snapshot.kept) {
            const Kept& last = kept_.back();
            if (last.kind == Kept::Kind::String)
                table_.remove_stringvar(last.name);
            else if (last.kind == Kept::Kind::Vector)
                table_.remove_vector(last.name);
            else
                table_.remove_variable(last.name);
            kept_.pop_back();
        }
        values_.resize(snapshot.values.size());
        std::copy(snapshot.values.begin(), snapshot.values.end(), values_.begin());
        texts_.resize(snapshot.texts.size());
        std::copy(snapshot.texts.begin(), snapshot.texts.end(), texts_.begin());
        arrays_.resize(snapshot.arrays.size());
        for (std::size_t i = 0; i < snapshot.arrays.size(); ++i)
            std::copy(snapshot.arrays[i].begin(), snapshot.arrays[i].end(), arrays_[i].begin());
        constants_.resize(snapshot.constants);
        *answer = snapshot.answer;
    }

    // A name that lines keep, in the order they were added.
    struct Kept {
        enum class Kind { Scalar, Constant, String, Vector };
        Kind kind;
        std::string name;
    };

    // Before a line that is not a definition compiles: the kept table gains a variable for
    // each name the line assigns (`name := ...`) where that is the name's first appearance
    // in the line, and a `var` of the line's outermost scope that declares a kept scalar or
    // string is taken out of *text, so that it assigns it; false, with the reason, for a
    // `var` of a kept vector.
    bool Prepare(exprtk::lexer::generator& tokens, std::string& text, std::string* reason) {
        using token = exprtk::lexer::token;
        std::vector<std::string> seen;
        auto first = [&](const std::string& name) {
            for (const std::string& s : seen)
                if (exprtk::details::imatch(s, name))
                    return false;
            seen.push_back(name);
            return true;
        };
        int depth = 0;
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            const token& t = tokens[i];
            depth += BracketStep(t.type);
            if (t.type != token::e_symbol || exprtk::details::imatch(t.value, "var"))
                continue;
            const bool isFirst = first(t.value);
            const bool afterVar = i > 0 && tokens[i - 1].type == token::e_symbol &&
                                  exprtk::details::imatch(tokens[i - 1].value, "var");
            const bool assigned = i + 1 < tokens.size() && tokens[i + 1].type == token::e_assign;
            if (afterVar) {
                if (depth != 0 || !table_.symbol_exists(t.value))
                    continue;
                if (table_.is_vector(t.value)) {
                    *reason = "'" + t.value +
                              "' is a vector kept from an earlier line: assign it without var";
                    return false;
                }
                text.replace(tokens[i - 1].position, 3, "   ");
                continue;
            }
            if (isFirst && assigned && !table_.symbol_exists(t.value)) {
                values_.push_back(T(0));
                if (table_.add_variable(t.value, values_.back()))
                    kept_.push_back({Kept::Kind::Scalar, t.value});
                else
                    values_.pop_back();
            }
        }
        return true;
    }

    // What the line declared in its outermost scope, with its value once the line ran.
    struct Declared {
        std::string name;
        typename exprtk::parser<T>::outer_declaration::kind_type kind;
        T value{};
        std::string text;
        std::vector<T> elements;
    };

    // Keeps what the line declared in its outermost scope, where the name is new.
    void Keep(const std::vector<Declared>& declared) {
        using kind = typename exprtk::parser<T>::outer_declaration;
        for (const Declared& d : declared) {
            if (table_.symbol_exists(d.name))
                continue;
            // Stores the value where lines keep it, then names it in the table.
            const auto keep = [&](auto& store, const auto& value, typename Kept::Kind what,
                                  auto add) {
                store.push_back(value);
                if (add(store.back()))
                    kept_.push_back({what, d.name});
                else
                    store.pop_back();
            };
            switch (d.kind) {
            case kind::e_scalar:
                keep(values_, d.value, Kept::Kind::Scalar,
                     [&](T& v) { return table_.add_variable(d.name, v); });
                break;
            case kind::e_constant:
                keep(constants_, d.value, Kept::Kind::Constant,
                     [&](T& v) { return table_.add_constant(d.name, v); });
                break;
            case kind::e_string:
                keep(texts_, d.text, Kept::Kind::String,
                     [&](std::string& t) { return table_.add_stringvar(d.name, t); });
                break;
            case kind::e_vector:
                keep(arrays_, d.elements, Kept::Kind::Vector,
                     [&](std::vector<T>& v) { return table_.add_vector(d.name, v); });
                break;
            }
        }
    }

    // What the text declared in its outermost scope (outer, as the compile left it), with
    // the values the evaluation left, into *declared.
    static void Collect(const std::vector<typename exprtk::parser<T>::outer_declaration>& outer,
                        std::vector<Declared>* declared) {
        using kind = typename exprtk::parser<T>::outer_declaration;
        for (const auto& d : outer) {
            Declared entry{d.name, d.kind, d.value, {}, {}};
            if (d.kind == kind::e_scalar)
                entry.value = *static_cast<const T*>(d.data);
            else if (d.kind == kind::e_string)
                entry.text = *static_cast<const std::string*>(d.data);
            else if (d.kind == kind::e_vector)
                entry.elements.assign(static_cast<const T*>(d.data),
                                      static_cast<const T*>(d.data) + d.size);
            declared->push_back(std::move(entry));
        }
    }

private:
    exprtk::symbol_table<T>& table_;
    // The storage of what lines keep: scalars, constants, strings and vectors; a deque
    // never moves an element, and a kept vector is never resized.
    std::deque<T> values_;
    std::deque<T> constants_;
    std::deque<std::string> texts_;
    std::deque<std::vector<T>> arrays_;
    std::vector<Kept> kept_;
};

// The calculator's calculus functions, and plot.
enum class CalculusKind { Integrate, Derivative, Solve, Minimize, Plot };

inline const char* CalculusName(CalculusKind kind) {
    switch (kind) {
    case CalculusKind::Integrate:
        return "integrate";
    case CalculusKind::Derivative:
        return "derivative";
    case CalculusKind::Solve:
        return "solve";
    case CalculusKind::Plot:
        return "plot";
    case CalculusKind::Minimize:
        break;
    }
    return "minimize";
}

// integrate('text', 'x', a, b), derivative('text', 'x', at[, order]),
// solve('text', 'x', a, b), minimize('text', 'x', a, b) and plot('text', 'x', a, b) as the
// engine's functions of a calculator on T: each call is the calculator's Calculus.
template <typename T, typename Engine>
class CalculusFunction final : public exprtk::igeneric_function<T> {
public:
    using Base = exprtk::igeneric_function<T>;
    using parameter_list_t = typename Base::parameter_list_t;

    CalculusFunction(Engine& engine, CalculusKind kind, const char* sequence)
        : Base(sequence), engine_(engine), kind_(kind) {}

    T operator()(parameter_list_t parameters) override {
        return engine_.Calculus(kind_, 0, parameters);
    }
    T operator()(const std::size_t& overload, parameter_list_t parameters) override {
        return engine_.Calculus(kind_, overload, parameters);
    }

private:
    Engine& engine_;
    const CalculusKind kind_;
};

// What the calculator's code that serves every number type asks of its type T: NaN, an
// infinity, whether a value is NaN or finite, a size, and whether two values are the same
// one (to the bit on doubles, so that -0 is not 0). Specialised for each type a calculator
// runs on.
template <typename T> struct Numbers;

template <> struct Numbers<double> {
    static double NotANumber() { return std::numeric_limits<double>::quiet_NaN(); }
    static double Infinity() { return std::numeric_limits<double>::infinity(); }
    static bool IsNan(double v) { return std::isnan(v); }
    static bool IsFinite(double v) { return std::isfinite(v); }
    static double Size(double v) { return std::fabs(v); }
    static bool Identical(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
};

// Whether the text assigns or declares anything (or swaps), so that evaluating it again
// would do so again; true where the lexer refuses it.
inline bool AssignsOrDeclares(const std::string& text) {
    exprtk::lexer::generator tokens;
    if (!Tokens(text, tokens))
        return true;
    using token = exprtk::lexer::token;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        switch (tokens[i].type) {
        case token::e_assign:
        case token::e_addass:
        case token::e_subass:
        case token::e_mulass:
        case token::e_divass:
        case token::e_modass:
        case token::e_swap:
            return true;
        case token::e_symbol:
            if (exprtk::details::imatch(tokens[i].value, "var"))
                return true;
            break;
        default:
            break;
        }
    }
    return false;
}

// The calculus calls a line or text made itself (not from inside another's text), with
// their results and error estimates, and the error they carry to its value.
template <typename T> class CallTrace {
public:
    using N = Numbers<T>;

    struct Call {
        CalculusKind kind;
        std::size_t overload;
        std::string text, variable;
        T first, second;
        T value, error;

        bool Same(const Call& other) const {
            const auto same = [](const T& a, const T& b) {
                return a == b || (N::IsNan(a) && N::IsNan(b));
            };
            return kind == other.kind && overload == other.overload && text == other.text &&
                   variable == other.variable && same(first, other.first) &&
                   same(second, other.second);
        }
    };

    // How many of a line's calls are carried through it.
    static constexpr std::size_t kMaxTracedCalls = 16;

    void Clear() { calls_.clear(); }

    // While the text is evaluated again: true, with the call's result as recorded (moved by
    // its error where it is the call moved), where the call is the one recorded next.
    bool Replayed(const Call& call, T* value) {
        if (!replay_.active)
            return false;
        const std::size_t at = replay_.next++;
        if (!(at < calls_.size() && calls_[at].Same(call)))
            return false;
        *value = calls_[at].value + (at == replay_.moved ? calls_[at].error : T(0));
        return true;
    }

    // The call's result, recorded with its error (not while the text is evaluated again).
    T Record(const Call& call, const T& value, const T& error) {
        if (!replay_.active) {
            calls_.push_back(call);
            calls_.back().value = value;
            calls_.back().error = error;
        }
        return value;
    }

    // The error estimate of a value the text gave: 0 without calculus calls; otherwise the
    // text is evaluated again (evaluate()) once for each call with an error, that call
    // giving its result moved by its error and the others theirs as recorded (a call whose
    // arguments moved is computed again), and the moves of the value are added up. Where
    // the text assigns, or made more than kMaxTracedCalls calls, the error of the call whose
    // result the value is, or NaN. take() and restore(snapshot) keep what the evaluations
    // assign from outliving them.
    template <typename Evaluate, typename Take, typename Restore>
    T ErrorOf(const std::string& text, const T& value, Evaluate evaluate, Take take,
              Restore restore) {
        if (calls_.empty())
            return T(0);
        const auto traced = [&] {
            for (std::size_t i = calls_.size(); i-- > 0;)
                if (N::Identical(calls_[i].value, value))
                    return calls_[i].error;
            return N::NotANumber();
        };
        if (calls_.size() > kMaxTracedCalls || AssignsOrDeclares(text) || !N::IsFinite(value))
            return traced();
        const auto before = take();
        T spread = 0;
        try {
            for (std::size_t k = 0; k < calls_.size(); ++k) {
                if (!(calls_[k].error > 0))
                    continue;
                if (!N::IsFinite(calls_[k].error)) {
                    spread = N::Infinity();
                    break;
                }
                replay_ = {true, 0, k};
                const T moved = evaluate();
                replay_.active = false;
                restore(before);
                spread += N::Size(moved - value);
            }
        } catch (const std::bad_alloc&) {
            replay_.active = false;
            restore(before);
            throw;
        } catch (...) {
            replay_.active = false;
            restore(before);
            return traced();
        }
        return N::IsNan(spread) ? traced() : spread;
    }

private:
    // While a text is evaluated again: the next of its calls, and the one moved by its error.
    struct Replay {
        bool active = false;
        std::size_t next = 0, moved = 0;
    };

    std::vector<Call> calls_;
    Replay replay_;
};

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

// Where a calculator on numbers of type T defines a function: its table and compositor, the
// storage of the functions lines define, the vector check its compositor carries, and the
// line's deadline and limits.
template <typename T> struct DefinitionSite {
    exprtk::symbol_table<T>& table;
    exprtk::function_compositor<T>& compositor;
    std::deque<CheckedFunction<T>>& checked;
    VectorAccessCheck& vectors;
    Deadline& deadline;
    const Limits& limits;
};

// A line `name(p1, ..., pk) := body` (definition, as ReadDefinition read it): the body, in
// the unit of angles (degrees or radians) in force, compiled by the compositor as a
// function of the table, which later lines call through a check of their deadline.
// recipe(text) makes the recipe of a text on the kept table, under the line's limits.
template <typename T, typename MakeRecipe>
Calculator::Outcome DefineFunction(const std::string& line, const Definition& definition,
                                   bool degrees, const DefinitionSite<T>& site, MakeRecipe recipe,
                                   std::string* reason) {
    using Outcome = Calculator::Outcome;
    const std::string written = line.substr(definition.body);
    const std::string body = TextInUnit(written, degrees);
    auto fail = [&](const std::string& why, std::size_t position) {
        *reason = DescribeCompileFailure(line, why, position).line;
        return Outcome::Failed;
    };
    if (definition.parameters.size() > 4)
        return fail("a function takes at most 4 parameters", std::string::npos);
    if (site.table.symbol_exists(definition.name))
        return fail("name already taken: '" + definition.name +
                        "' (a function is defined once, and not over a variable)",
                    std::string::npos);
    // A function that calls itself would recurse without bound.
    exprtk::lexer::generator tokens;
    if (Tokens(written, tokens))
        for (std::size_t i = 0; i < tokens.size(); ++i)
            if (tokens[i].type == exprtk::lexer::token::e_symbol &&
                exprtk::details::imatch(tokens[i].value, definition.name))
                return fail("a function may not call itself: '" + definition.name + "'",
                            definition.body + tokens[i].position);
    // The compositor compiles " var p{};\n" for each parameter, then "~{" and the body;
    // a position in that text, as a position in the line.
    std::size_t prefix = 2;
    for (const std::string& parameter : definition.parameters)
        prefix += 5 + parameter.size() + 4;
    auto inLine = [&](std::size_t position) {
        return position >= prefix && position - prefix <= written.size()
                   ? definition.body + position - prefix
                   : std::string::npos;
    };
    const auto wrap = [&](const std::string& text) {
        std::string wrapped;
        for (const std::string& parameter : definition.parameters)
            wrapped += " var " + parameter + "{};\n";
        return wrapped + "~{" + text + "};";
    };
    // The text the compositor will compile is compiled once first on the kept parser,
    // under every limit of the line: the compositor's parser has the engine's settings,
    // which would let a declared vector take any size.
    {
        const std::string wrapped = wrap(body);
        CompiledText<T> compiled(recipe(wrapped));
        if (!compiled.Compile()) {
            if (!compiled.StopReason().empty())
                return fail(compiled.StopReason(), std::string::npos);
            // Positions in the body as written (see FailureOf).
            if (body != written) {
                const std::string plainText = wrap(written);
                CompiledText<T> plain(recipe(plainText));
                if (!plain.Compile() && plain.StopReason().empty())
                    return fail(plain.ParserError().diagnostic,
                                inLine(plain.ParserError().token.position));
            }
            const exprtk::parser_error::type& error = compiled.ParserError();
            return fail(error.diagnostic, inLine(error.token.position));
        }
    }
    typename exprtk::function_compositor<T>::function function(definition.name);
    function.expression(body);
    for (const std::string& parameter : definition.parameters)
        function.var(parameter);
    // The body compiles under the line's time and the vector and string limits.
    WorkCheck work(site.deadline, site.limits);
    CompileTimeCheck compiling(site.deadline, work);
    bool added = false;
    {
        struct Compiling {
            const DefinitionSite<T>& site;
            ThreadWorkCheck scope;
            Compiling(const DefinitionSite<T>& s, WorkCheck& w, CompileTimeCheck& c)
                : site(s), scope(&w) {
                site.compositor.register_compilation_timeout_check(c);
                // The compile evaluates no index; should it, the check must not throw
                // through it.
                site.vectors.Arm(false);
            }
            ~Compiling() {
                site.vectors.Arm();
                site.compositor.clear_compilation_timeout_check();
            }
        } during(site, work, compiling);
        // A body stopped by a limit after it compiled stays in the compositor without a
        // name in the table; replacing it lets the name be defined again.
        added = site.compositor.add(function, true);
    }
    const std::string stopped = compiling.StopReason();
    if (added && !stopped.empty()) {
        site.table.remove_function(definition.name);
        return fail(stopped, std::string::npos);
    }
    if (!added && !stopped.empty())
        return fail(stopped, std::string::npos);
    if (!added) {
        if (site.compositor.error_count() == 0)
            return fail("the function cannot be defined", std::string::npos);
        const exprtk::parser_error::type error = site.compositor.get_error(0);
        return fail(error.diagnostic, inLine(error.token.position));
    }
    // Later lines call it through a check of their deadline.
    exprtk::ifunction<T>* compiled = site.table.get_function(definition.name);
    site.table.remove_function(definition.name);
    site.checked.emplace_back(*compiled, site.deadline);
    site.table.add_function(definition.name, site.checked.back());
    return Outcome::Defined;
}

} // namespace detail
} // namespace Math
} // namespace Varnel

#endif

// SPDX-License-Identifier: MIT
// detail::CompiledText<T>: one text compiled by the engine on numbers of type T, with all
// that the compiled expression refers to: the storage of its variables, the adaptors of the
// user functions, the checks of its limits (LimitChecks.h), its own symbol table and the
// expression. Every compile of the library is made here, from a TextRecipe that says what
// to compile: Expression's operations (ExpressionTemplates.h), Function on doubles
// (Function-inl.h) and on Jets (ExactDerivatives.cpp), the calculator's lines, definitions
// and calculus texts (Calculator-inl.h) and NamesIn.
//
// The recipe: the text's own table takes, in this order, the variables (each bound to the
// storage the compile keeps), the constants of the map (in the map's order), the named
// constants, the built-in constants pi, epsilon and inf (the engine adds them in that order
// and stops at the first name already taken, so that a caller's pi hides epsilon and inf
// too) and the user functions; a table the caller keeps comes after it. Then an expression
// on the tables, a parser (fresh, or the one the thread keeps: ParserLease) with the checks
// and, where given, a resolver for unknown names, and one compile. The checks' deadline
// starts when the CompiledText is built, or is a copy of one already running.
//
// Building adds the names; Compile() compiles, once. The engine's exceptions while compiling
// pass through Compile(), so that each caller words them as it always has. The table, the
// checks and the compiled expression live as long as the CompiledText, which never moves.
#ifndef VARNEL_MATH_COMPILED_TEXT_H
#define VARNEL_MATH_COMPILED_TEXT_H

#include "Engine.h"

#include "Diagnostics.h"
#include "Function.h"
#include "LimitChecks.h"

#include <cstddef>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace Varnel {
namespace Math {
namespace detail {

// The built-in constants: pi, epsilon and inf, as far as no earlier name takes theirs.
template <typename T> void AddBuiltInConstants(exprtk::symbol_table<T>& table) {
    table.add_constants();
}

// The entries of the map as constants, in the map's order; returns the first key the table
// refuses (a name the engine does not accept, or one already taken), or null.
template <typename T>
const std::string* AddConstants(exprtk::symbol_table<T>& table,
                                const std::map<std::string, double>& constants) {
    const std::string* refused = nullptr;
    for (const auto& entry : constants)
        if (!table.add_constant(entry.first, T(entry.second)) && refused == nullptr)
            refused = &entry.first;
    return refused;
}

// Why a text does not compile, as one line, and the position (from 1) the line names, 0
// where it names none. Diagnose and CompileError both take their wording from here.
struct CompileFailure {
    std::string line;
    std::size_t position = 0;
};

// The one place that words a compile failure: the line is DescribeCompileError's (the
// engine's diagnostic, or the library's own for a refused name, reworded where the
// engine's misleads, with the position); the position, from 1, is the engine's where it
// lies within the text.
inline CompileFailure DescribeCompileFailure(const std::string& expressionText,
                                             const std::string& diagnostic,
                                             std::size_t enginePosition) {
    CompileFailure failure{DescribeCompileError(expressionText, diagnostic, enginePosition), 0};
    if (!expressionText.empty() && enginePosition <= expressionText.size())
        failure.position = enginePosition + 1;
    return failure;
}

// Where a compile takes its parser from. Fresh: one built for the compile and destroyed
// with it, as Expression's operations do, which build everything afresh on every call.
// Kept: the one the thread keeps for Function and the calculator, so that a compile does
// not pay for building the parser's tables (most of its cost for a short text).
enum class ParserSource { Fresh, Kept };

// The parser of one compile: the thread's kept parser where asked for and free, or else a
// fresh one. It has the engine's default settings, but for the largest vector a text may
// declare where a limit sets it; the kept one is set so again for every compile.
//
// Nothing of one compile reaches the next: when the lease ends, the checks and the
// resolver are cleared from the parser and it lets go of the compile's tables, local
// symbols and errors (every compile resets its own state as well when it starts). A
// compile that throws leaves the kept parser to be destroyed, and so does a long text
// (whose tokens it would otherwise hold). Each thread has its own kept parser. A compile
// that starts while the thread's kept parser is in use gets a fresh one: no code of the
// caller runs during a compile today (user functions are not called while compiling, and
// the checks and resolvers are the library's), but a compile within a compile must never
// share the parser of the one it runs in.
template <typename T> class ParserLease {
public:
    ParserLease(ParserSource source, const Limits& limits, std::size_t textLength)
        : exceptions_(std::uncaught_exceptions()), longText_(textLength > kLongText) {
        const std::size_t vectorSize =
            limits.maxVectorSize != 0 ? limits.maxVectorSize : DefaultVectorSize();
        if (source == ParserSource::Kept) {
            Slot* slot = ThreadSlot();
            if (slot != nullptr && !slot->busy) {
                if (!slot->parser)
                    slot->parser = std::make_unique<exprtk::parser<T>>();
                slot->parser->settings().set_max_local_vector_size(vectorSize);
                slot->busy = true;
                slot_ = slot;
                parser_ = slot->parser.get();
                return;
            }
        }
        typename exprtk::parser<T>::settings_t settings;
        settings.set_max_local_vector_size(vectorSize);
        fresh_ = std::make_unique<exprtk::parser<T>>(settings);
        parser_ = fresh_.get();
    }

    ~ParserLease() {
        if (slot_ == nullptr)
            return;
        parser_->clear_vector_access_runtime_check();
        parser_->clear_loop_runtime_check();
        parser_->clear_compilation_timeout_check();
        parser_->disable_unknown_symbol_resolver();
        parser_->release_compilation_state();
        if (longText_ || std::uncaught_exceptions() > exceptions_)
            slot_->parser.reset();
        slot_->busy = false;
    }

    ParserLease(const ParserLease&) = delete;
    ParserLease& operator=(const ParserLease&) = delete;

    exprtk::parser<T>& parser() { return *parser_; }

private:
    // Texts longer than this do not leave their tokens in the kept parser.
    static constexpr std::size_t kLongText = 1 << 16;

    struct Slot {
        std::unique_ptr<exprtk::parser<T>> parser;
        bool busy = false;
        ~Slot() { Ended() = true; }
    };

    // Set once the thread's slot is destroyed; never destroyed itself.
    static bool& Ended() {
        thread_local bool ended = false;
        return ended;
    }

    // The thread's slot, or null once it is gone (a compile from the destructor of an
    // object that outlives it, at the thread's or the program's end, gets a fresh parser).
    static Slot* ThreadSlot() {
        if (Ended())
            return nullptr;
        thread_local Slot slot;
        return &slot;
    }

    static std::size_t DefaultVectorSize() {
        static const std::size_t size =
            typename exprtk::parser<T>::settings_t().max_local_vector_size();
        return size;
    }

    const int exceptions_;
    const bool longText_;
    Slot* slot_ = nullptr;
    std::unique_ptr<exprtk::parser<T>> fresh_;
    exprtk::parser<T>* parser_ = nullptr;
};

// A user function as the engine calls it on doubles. The engine checks the number of
// arguments when compiling, so only the overload of the entry's arity is ever called. A
// number type of its own (a Jet) has its own adaptor, a specialisation in its engine unit.
template <typename T> class UserFunctionAdaptor final : public exprtk::ifunction<T> {
public:
    explicit UserFunctionAdaptor(const UserFunctions::Entry& entry)
        : exprtk::ifunction<T>(entry.callable.index() + 1), entry_(entry) {}

    using exprtk::ifunction<T>::operator();

    T operator()(const T& a) override { return std::get<UserFunctions::One>(entry_.callable)(a); }
    T operator()(const T& a, const T& b) override {
        return std::get<UserFunctions::Two>(entry_.callable)(a, b);
    }
    T operator()(const T& a, const T& b, const T& c) override {
        return std::get<UserFunctions::Three>(entry_.callable)(a, b, c);
    }
    T operator()(const T& a, const T& b, const T& c, const T& d) override {
        return std::get<UserFunctions::Four>(entry_.callable)(a, b, c, d);
    }

private:
    const UserFunctions::Entry& entry_;
};

// What to compile. Everything it points to must last until Compile() has returned (the
// user functions as long as the CompiledText). Constants are doubles; on another number type
// each is that type's constant of the same value.
template <typename T> struct TextRecipe {
    TextRecipe(const std::string& text, const Limits& limits) : text(text), limits(limits) {}

    const std::string& text;
    const Limits& limits;
    // The variables, in this order; each starts at the value of the same index in
    // initialValues, or at 0 where that is null.
    const std::string* variables = nullptr;
    std::size_t variableCount = 0;
    const double* initialValues = nullptr;
    // The constants of the map, then count more by name.
    const std::map<std::string, double>* constants = nullptr;
    const std::string* constantNames = nullptr;
    const double* constantValues = nullptr;
    std::size_t constantCount = 0;
    bool builtInConstants = false;
    const UserFunctions* functions = nullptr;
    // Whether a refused name (one the engine does not accept, or one already taken) fails
    // the compile, which then adds no name after it: the variables and the user functions
    // stop at the first, the constants are all added and the first refused is reported.
    // Otherwise a refused name is left out and the rest go on.
    bool refuseNames = false;
    // A table the caller keeps, registered after the text's own.
    exprtk::symbol_table<T>* kept = nullptr;
    // A deadline already running that the compile and its evaluations share (a copy:
    // the same end, cancellation and wording); null for one of the limits' own.
    const Deadline* deadline = nullptr;
    ParserSource parser = ParserSource::Fresh;
    // Whether a text longer than the limit is refused before it is read.
    bool checkLength = true;
    // Whether the caller reads why a compile failed (the parser's first error is then kept).
    bool explain = true;
    typename exprtk::parser<T>::unknown_symbol_resolver* resolver = nullptr;
    // Receives what the text declares in its outermost scope, after a successful compile.
    std::vector<typename exprtk::parser<T>::outer_declaration>* outer = nullptr;
};

// What a Function compiles, on doubles (Function-inl.h) and on Jets (ExactDerivatives.cpp):
// its variables, then its constants, then the built-in constants, then its user functions;
// a refused name fails the compile.
template <typename T>
TextRecipe<T> FunctionRecipe(const std::string& text, const std::vector<std::string>& names,
                             const std::map<std::string, double>& constants,
                             const UserFunctions* functions, const Limits& limits,
                             ParserSource parser) {
    TextRecipe<T> recipe(text, limits);
    recipe.variables = names.data();
    recipe.variableCount = names.size();
    recipe.constants = &constants;
    recipe.builtInConstants = true;
    recipe.functions = functions;
    recipe.refuseNames = true;
    recipe.parser = parser;
    return recipe;
}

template <typename T> class CompiledText {
public:
    // Builds the checks and the text's own table (where the recipe gives it anything), the
    // table before the expression, and then adds the names; compiles nothing.
    explicit CompiledText(const TextRecipe<T>& recipe)
        : recipe_(recipe), values_(recipe.variableCount),
          checks_(recipe.deadline != nullptr ? Checks(recipe.limits, *recipe.deadline)
                                             : Checks(recipe.limits)),
          table_(OwnTable(recipe) ? std::optional<exprtk::symbol_table<T>>(std::in_place)
                                  : std::nullopt) {
        if (table_)
            AddNames();
    }

    CompiledText(const CompiledText&) = delete;
    CompiledText& operator=(const CompiledText&) = delete;

    // Compiles the text; returns whether it compiled. A text that compiled has its checks
    // armed, so that an index out of range or a limit exceeded throws while it evaluates.
    // A text longer than the limit is not compiled; a compile stopped by a limit fails. The
    // parser holds nothing of the compile when this returns.
    bool Compile() {
        if (state_ != State::Built)
            return state_ == State::Compiled;
        const std::string& text = recipe_.text;
        if (table_)
            expression_.register_symbol_table(*table_);
        if (recipe_.kept != nullptr)
            expression_.register_symbol_table(*recipe_.kept);
        const Limits& limits = checks_.limits();
        if (recipe_.checkLength && limits.maxTextLength != 0 &&
            text.size() > limits.maxTextLength) {
            state_ = State::TooLong;
            return false;
        }
        {
            ParserLease<T> lease(recipe_.parser, limits, text.size());
            exprtk::parser<T>& parser = lease.parser();
            checks_.Register(parser);
            if (recipe_.resolver != nullptr)
                parser.enable_unknown_symbol_resolver(recipe_.resolver);
            bool compiled;
            {
                WorkScope scope(checks_);
                compiled = parser.compile(text, expression_);
            }
            // A limit exceeded while the text compiled fails it, also when the parser went
            // on to the end (the last expression it read went over).
            stopped_ = checks_.CompileStopReason();
            if (compiled && stopped_.empty()) {
                if (recipe_.outer != nullptr)
                    *recipe_.outer = parser.outer_declarations();
                state_ = State::Compiled;
            } else {
                if (compiled)
                    expression_.release();
                state_ = State::Failed;
                if (stopped_.empty() && recipe_.explain)
                    error_ = parser.get_error(0);
            }
        }
        if (state_ != State::Compiled)
            return false;
        checks_.Arm();
        return true;
    }

    bool Compiled() const { return state_ == State::Compiled; }

    // A name was refused while the table was built (refuseNames); Compile() then fails.
    bool Refused() const { return state_ == State::Refused; }

    // Why the text did not compile, in Diagnose's wording: a refused name, a text longer
    // than the limit, a limit exceeded while compiling, or the engine's first error.
    CompileFailure Failure() const {
        switch (state_) {
        case State::Refused:
            return DescribeCompileFailure(recipe_.text, refused_, std::string::npos);
        case State::TooLong:
            return {"text of " + std::to_string(recipe_.text.size()) +
                        " bytes exceeds the limit of " +
                        std::to_string(checks_.limits().maxTextLength) + " bytes",
                    0};
        default:
            break;
        }
        if (!stopped_.empty())
            return {stopped_, 0};
        return DescribeCompileFailure(recipe_.text, error_.diagnostic, error_.token.position);
    }

    // The limit a failed compile exceeded (empty where none), and the engine's first error
    // where that was the failure, for a caller that words them itself.
    const std::string& StopReason() const { return stopped_; }
    const exprtk::parser_error::type& ParserError() const { return error_; }

    // The variables' storage, in the recipe's order; never resized.
    std::vector<T>& Values() { return values_; }
    const std::vector<T>& Values() const { return values_; }
    Checks& checks() { return checks_; }
    const Checks& checks() const { return checks_; }
    exprtk::expression<T>& expression() { return expression_; }
    const exprtk::expression<T>& expression() const { return expression_; }

private:
    enum class State { Built, Refused, TooLong, Compiled, Failed };

    static bool OwnTable(const TextRecipe<T>& r) {
        return r.variableCount != 0 || r.constants != nullptr || r.constantCount != 0 ||
               r.builtInConstants || r.functions != nullptr;
    }

    void AddNames() {
        exprtk::symbol_table<T>& table = *table_;
        const TextRecipe<T>& r = recipe_;
        for (std::size_t i = 0; i < r.variableCount; ++i) {
            if (r.initialValues != nullptr)
                values_[i] = T(r.initialValues[i]);
            if (!table.add_variable(r.variables[i], values_[i]) && r.refuseNames)
                return Refuse("variable", r.variables[i]);
        }
        if (r.constants != nullptr)
            if (const std::string* refused = AddConstants(table, *r.constants))
                if (r.refuseNames)
                    return Refuse("constant", *refused);
        for (std::size_t i = 0; i < r.constantCount; ++i)
            if (!table.add_constant(r.constantNames[i], T(r.constantValues[i])) && r.refuseNames)
                return Refuse("constant", r.constantNames[i]);
        if (r.builtInConstants)
            AddBuiltInConstants(table);
        if (r.functions != nullptr) {
            adaptors_.reserve(r.functions->Entries().size());
            for (const UserFunctions::Entry& entry : r.functions->Entries()) {
                adaptors_.push_back(std::make_unique<UserFunctionAdaptor<T>>(entry));
                if (!table.add_function(entry.name, *adaptors_.back()) && r.refuseNames)
                    return Refuse("function", entry.name);
            }
        }
    }

    // A refused name says which, and whether the engine refuses it or it is taken by an
    // earlier one (letter case ignored).
    void Refuse(const std::string& kind, const std::string& name) {
        const std::string reason = table_->symbol_exists(name, false)
                                       ? " name already taken: '"
                                       : " name refused by the engine: '";
        refused_ = kind + reason + name + "'";
        refused_[0] = static_cast<char>(refused_[0] - 'a' + 'A');
        state_ = State::Refused;
    }

    const TextRecipe<T> recipe_;
    State state_ = State::Built;
    std::string refused_;
    std::string stopped_;
    exprtk::parser_error::type error_;
    // Declared in the order they are needed: the compiled expression refers to every
    // member above it, and is destroyed first.
    std::vector<T> values_;
    std::vector<std::unique_ptr<UserFunctionAdaptor<T>>> adaptors_;
    Checks checks_;
    std::optional<exprtk::symbol_table<T>> table_;
    exprtk::expression<T> expression_;
};

} // namespace detail
} // namespace Math
} // namespace Varnel

#endif

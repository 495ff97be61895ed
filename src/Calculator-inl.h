// SPDX-License-Identifier: MIT
// Calculator's engine side: Calculator::Engine (the table kept from line to line, with the
// variables, ans, the functions lines define through the engine's function compositor,
// and the calculator's own functions) and Calculator's members. Only Expression.cpp
// includes this file, so that the engine is compiled in one unit.
//
// Each line follows the recipe of ExpressionTemplates.h (detail::ComputeOn) on the kept
// table instead of a fresh one, and compiles on the parser the thread keeps.
#ifndef VARNEL_MATH_CALCULATOR_INL_H
#define VARNEL_MATH_CALCULATOR_INL_H

#include "Adaptive.h"
#include "Calculator.h"
#include "Counting.h"
#include "ExpressionTemplates.h"
#include "Function.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Varnel {
namespace Math {

namespace detail {

// fact, comb, perm, gcd and lcm: a refusal fails the line with its reason.
class CountingFunction final : public exprtk::ifunction<double> {
public:
    using One = bool (*)(double, double*, std::string*);
    using Two = bool (*)(double, double, double*, std::string*);

    explicit CountingFunction(One one) : exprtk::ifunction<double>(1), one_(one) {}
    explicit CountingFunction(Two two) : exprtk::ifunction<double>(2), two_(two) {}

    using exprtk::ifunction<double>::operator();

    double operator()(const double& a) override {
        double result = 0;
        std::string reason;
        if (!one_(a, &result, &reason))
            throw EvaluationError(reason);
        return result;
    }
    double operator()(const double& a, const double& b) override {
        double result = 0;
        std::string reason;
        if (!two_(a, b, &result, &reason))
            throw EvaluationError(reason);
        return result;
    }

private:
    One one_ = nullptr;
    Two two_ = nullptr;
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

// `name := text` or `var name := text`: the name, and where "var" starts (npos without).
inline bool ReadAssignment(const std::string& line, std::string* name, std::size_t* var) {
    std::size_t at = 0;
    SkipSpace(line, at);
    *var = std::string::npos;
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

} // namespace detail

class Calculator::Engine {
public:
    // How deep integrate and derivative may call each other through their texts.
    static constexpr int kMaxCalculusDepth = 8;

    explicit Engine(const Limits& limits)
        : limits_(limits), deadline_(limits.seconds, limits.cancellation), loops_(deadline_),
          integrate_(*this, Kind::Integrate, "SSTT"),
          derivative_(*this, Kind::Derivative, "SST|SSTT"), solve_(*this, Kind::Solve, "SSTT"),
          minimize_(*this, Kind::Minimize, "SSTT"), compositor_(table_) {
        table_.add_variable("ans", answer_);
        detail::AddBuiltInConstants(table_);
        table_.add_function("fact", fact_);
        table_.add_function("comb", comb_);
        table_.add_function("perm", perm_);
        table_.add_function("gcd", gcd_);
        table_.add_function("lcm", lcm_);
        table_.add_function("integrate", integrate_);
        table_.add_function("derivative", derivative_);
        table_.add_function("solve", solve_);
        table_.add_function("minimize", minimize_);
        // A defined function's text sees the variables as they are when it is called, and
        // carries the checks every compiled text does.
        compositor_.add_auxiliary_symtab(table_);
        compositor_.register_vector_access_runtime_check(vectors_);
        if (deadline_.Watched())
            compositor_.register_loop_runtime_check(loops_);
        vectors_.Arm();
    }

    Outcome Run(const std::string& line, double* value, std::string* reason) {
        deadline_.Restart();
        exprtk::lexer::generator tokens;
        const bool lexed = detail::Tokens(line, tokens);
        if (lexed && tokens.empty())
            return Outcome::Nothing;
        detail::Definition definition;
        if (detail::ReadDefinition(line, &definition))
            return Define(line, definition, reason);
        std::string text = line;
        std::string name;
        std::size_t var = std::string::npos;
        const bool assignment = detail::ReadAssignment(line, &name, &var);
        // "var a := 3" assigns the kept a, not a variable of this line alone.
        if (assignment && var != std::string::npos)
            text.replace(var, 3, "   ");
        bool added = false;
        if (assignment && !table_.symbol_exists(name)) {
            values_.push_back(0.0);
            added = table_.add_variable(name, values_.back());
        }
        double result = 0;
        std::string why;
        if (!detail::ComputeOn(text, table_, result, &why, limits_, detail::ParserSource::Kept)) {
            if (added)
                table_.remove_variable(name);
            *reason = why;
            return Outcome::Failed;
        }
        if (assignment && !(lexed && detail::HasSeveralStatements(tokens)))
            return Outcome::Defined;
        answer_ = result;
        *value = result;
        return Outcome::Value;
    }

    bool Compute(const std::string& text, double* value, std::string* reason) {
        deadline_.Restart();
        double result = 0;
        if (!detail::ComputeOn(text, table_, result, reason, limits_))
            return false;
        *value = result;
        return true;
    }

    double answer_ = 0;

private:
    enum class Kind { Integrate, Derivative, Solve, Minimize };

    static const char* NameOf(Kind kind) {
        switch (kind) {
        case Kind::Integrate:
            return "integrate";
        case Kind::Derivative:
            return "derivative";
        case Kind::Solve:
            return "solve";
        case Kind::Minimize:
            break;
        }
        return "minimize";
    }

    // integrate('text', 'x', a, b), derivative('text', 'x', at[, order]),
    // solve('text', 'x', a, b) and minimize('text', 'x', a, b).
    class CalculusFunction final : public exprtk::igeneric_function<double> {
    public:
        using Base = exprtk::igeneric_function<double>;
        CalculusFunction(Engine& engine, Kind kind, const char* sequence)
            : Base(sequence), engine_(engine), kind_(kind) {}

        double operator()(parameter_list_t parameters) override {
            return engine_.Calculus(kind_, 0, parameters);
        }
        double operator()(const std::size_t& overload, parameter_list_t parameters) override {
            return engine_.Calculus(kind_, overload, parameters);
        }

    private:
        Engine& engine_;
        const Kind kind_;
    };

    // The inner text of a calculus function: compiled against a table holding its variable
    // alone, then the kept table, under the line's limits.
    struct Inner {
        explicit Inner(const Limits& limits) : checks(limits) {}
        double x = 0;
        detail::Checks checks;
        exprtk::symbol_table<double> local;
        exprtk::expression<double> expression;
        const detail::Deadline* line = nullptr;
        std::string failure; // why a sample threw, for the line's reason

        static double Sample(void* context, double at) {
            Inner& self = *static_cast<Inner*>(context);
            try {
                self.line->ThrowIfExpired();
                self.checks.deadline().ThrowIfExpired();
                self.x = at;
                return self.expression.value();
            } catch (const std::bad_alloc&) {
                throw;
            } catch (const detail::LimitExceeded& e) {
                self.failure = e.what();
                throw;
            } catch (const detail::EvaluationError& e) {
                self.failure = e.what();
                throw;
            } catch (const std::exception& e) {
                self.failure = std::string("run-time fault: ") + e.what();
                throw;
            }
        }
    };

    double Calculus(Kind kind, std::size_t overload,
                    exprtk::igeneric_function<double>::parameter_list_t parameters) {
        using generic = exprtk::igeneric_function<double>::generic_type;
        const char* const what = NameOf(kind);
        const std::string text = exprtk::to_str(generic::string_view(parameters[0]));
        const std::string variable = exprtk::to_str(generic::string_view(parameters[1]));
        const double first = generic::scalar_view(parameters[2])();
        double second = 0;
        if (kind != Kind::Derivative || overload == 1)
            second = generic::scalar_view(parameters[3])();
        if (depth_ >= kMaxCalculusDepth)
            throw detail::EvaluationError(std::string(what) + ": calculus nested more than " +
                                          std::to_string(kMaxCalculusDepth) + " deep");
        struct Depth {
            int& depth;
            explicit Depth(int& d) : depth(d) { ++depth; }
            ~Depth() { --depth; }
        } depth(depth_);

        Inner inner(limits_);
        inner.line = &deadline_;
        if (!inner.local.add_variable(variable, inner.x))
            throw detail::EvaluationError(std::string(what) + ": the variable name '" + variable +
                                          "' is refused by the engine");
        inner.expression.register_symbol_table(inner.local);
        detail::CompileFailure failure;
        if (!detail::Compile(text, table_, inner.expression, inner.checks, &failure, nullptr,
                             detail::ParserSource::Kept))
            throw detail::EvaluationError(std::string(what) + ": " + failure.line);
        inner.checks.Arm();

        Estimate estimate;
        if (kind == Kind::Integrate) {
            estimate = detail::IntegrateAdaptive(&Inner::Sample, &inner, first, second);
        } else if (kind == Kind::Solve) {
            estimate = detail::RootAdaptive(&Inner::Sample, &inner, first, second);
        } else if (kind == Kind::Minimize) {
            estimate = detail::MinimumAdaptive(&Inner::Sample, &inner, first, second);
        } else {
            int order = 1;
            if (overload == 1) {
                if (second != 1 && second != 2 && second != 3)
                    throw detail::EvaluationError("derivative: the order must be 1, 2 or 3");
                order = static_cast<int>(second);
            }
            double exact = 0;
            if (DerivativeExact(text, variable, first, order, &exact)) {
                deadline_.ThrowIfExpired();
                return exact;
            }
            estimate = detail::DerivativeAdaptive(&Inner::Sample, &inner, first, order);
        }
        // A limit or a failure inside the text ends the operation; the line gives its reason.
        deadline_.ThrowIfExpired();
        inner.checks.deadline().ThrowIfExpired();
        if (!inner.failure.empty())
            throw detail::EvaluationError(std::string(what) + ": " + inner.failure);
        // A bracketing method closes in on any change of sign, a pole's (tan(x) at pi/2) or a
        // step's as well as a root's: there the text is larger than at the bounds.
        if (kind == Kind::Solve && std::isfinite(estimate.value)) {
            double atRoot = 0;
            if (Jumps(inner, first, second, estimate.value, &atRoot)) {
                char line[200];
                std::snprintf(line, sizeof line,
                              "solve: the text changes sign at %s = %.17g without a root: it is "
                              "%g there (a pole or a step)",
                              variable.c_str(), estimate.value, atRoot);
                throw detail::EvaluationError(line);
            }
        }
        if (!estimate.converged) {
            char line[320];
            double atFirst = 0, atSecond = 0;
            if (kind != Kind::Integrate && kind != Kind::Derivative &&
                !(std::isfinite(first) && std::isfinite(second)))
                std::snprintf(line, sizeof line, "%s: the bounds must be finite", what);
            else if (kind == Kind::Solve && std::isnan(estimate.value) &&
                     SameSign(inner, first, second, &atFirst, &atSecond))
                std::snprintf(line, sizeof line,
                              "solve: no sign change: the text is %g at %s = %g and %g at %s = "
                              "%g; give bounds where its signs differ",
                              atFirst, variable.c_str(), first, atSecond, variable.c_str(), second);
            else if (std::isnan(estimate.value))
                std::snprintf(line, sizeof line,
                              "%s: no result: the text gave NaN or an infinity, or %zu "
                              "evaluations were not enough",
                              what, estimate.evaluations);
            else
                std::snprintf(line, sizeof line,
                              "%s: not converged: %.17g with an error estimate of %.3g", what,
                              estimate.value, estimate.error);
            throw detail::EvaluationError(line);
        }
        return estimate.value;
    }

    // The derivative by automatic differentiation (Function::DerivativeExact), where the
    // text compiles as a Function of the variable with the kept variables as constants (it
    // calls no function lines defined and no calculus function) and the exact route
    // converges; false otherwise, and the adaptive route takes over. Where the exact route
    // finds that the derivative does not exist at the point (a kink or a jump there), the
    // line fails.
    bool DerivativeExact(const std::string& text, const std::string& variable, double at, int order,
                         double* value) const {
        std::vector<std::pair<std::string, double>> kept;
        table_.get_variable_list(kept);
        std::map<std::string, double> constants;
        for (const auto& entry : kept)
            if (!exprtk::details::imatch(entry.first, variable))
                constants.insert(entry);
        try {
            const Function function(text, {variable}, constants, {}, limits_);
            const Estimate estimate = function.DerivativeExact(at, order);
            if (!estimate.converged && std::isinf(estimate.error) &&
                std::isfinite(estimate.value)) {
                static const char* const ofOrder[] = {"", "", " of order 2", " of order 3"};
                char line[200];
                std::snprintf(line, sizeof line,
                              "derivative: the derivative%s does not exist at %s = %.17g: the "
                              "text has a kink or a jump there",
                              ofOrder[order], variable.c_str(), at);
                throw detail::EvaluationError(line);
            }
            if (!estimate.converged)
                return false;
            *value = estimate.value;
            return true;
        } catch (const CompileError&) {
            return false;
        }
    }

    // Whether the text is not 0 at root and at least as large in size there as at both
    // bounds, with its value there.
    static bool Jumps(Inner& inner, double a, double b, double root, double* atRoot) {
        double fa = 0, fb = 0;
        try {
            fa = Inner::Sample(&inner, a);
            fb = Inner::Sample(&inner, b);
            *atRoot = Inner::Sample(&inner, root);
        } catch (const std::bad_alloc&) {
            throw;
        } catch (...) {
            return false;
        }
        return *atRoot != 0 && std::fabs(*atRoot) >= std::max(std::fabs(fa), std::fabs(fb));
    }

    // Whether the text is finite, nonzero and of one sign at both a and b (a bracket that
    // holds no root), with its values there.
    static bool SameSign(Inner& inner, double a, double b, double* fa, double* fb) {
        try {
            *fa = Inner::Sample(&inner, a);
            *fb = Inner::Sample(&inner, b);
        } catch (const std::bad_alloc&) {
            throw;
        } catch (...) {
            return false;
        }
        return std::isfinite(*fa) && std::isfinite(*fb) && *fa != 0 && *fb != 0 &&
               (*fa < 0) == (*fb < 0);
    }

    Outcome Define(const std::string& line, const detail::Definition& definition,
                   std::string* reason) {
        const std::string body = line.substr(definition.body);
        auto fail = [&](const std::string& why, std::size_t position) {
            *reason = detail::DescribeCompileFailure(line, why, position).line;
            return Outcome::Failed;
        };
        if (definition.parameters.size() > 4)
            return fail("a function takes at most 4 parameters", std::string::npos);
        if (table_.symbol_exists(definition.name))
            return fail("name already taken: '" + definition.name +
                            "' (a function is defined once, and not over a variable)",
                        std::string::npos);
        // A function that calls itself would recurse without bound.
        exprtk::lexer::generator tokens;
        if (detail::Tokens(body, tokens))
            for (std::size_t i = 0; i < tokens.size(); ++i)
                if (tokens[i].type == exprtk::lexer::token::e_symbol &&
                    exprtk::details::imatch(tokens[i].value, definition.name))
                    return fail("a function may not call itself: '" + definition.name + "'",
                                definition.body + tokens[i].position);
        exprtk::function_compositor<double>::function function(definition.name);
        function.expression(body);
        for (const std::string& parameter : definition.parameters)
            function.var(parameter);
        bool added = false;
        {
            // The compile evaluates no index; should it, the check must not throw through it.
            vectors_.Arm(false);
            added = compositor_.add(function);
            vectors_.Arm();
        }
        if (!added) {
            if (compositor_.error_count() == 0)
                return fail("the function cannot be defined", std::string::npos);
            const exprtk::parser_error::type error = compositor_.get_error(0);
            // The compositor compiles " var p{};\n" for each parameter, then "~{" and the body.
            std::size_t prefix = 2;
            for (const std::string& parameter : definition.parameters)
                prefix += 5 + parameter.size() + 4;
            const std::size_t position = error.token.position;
            return fail(error.diagnostic, position >= prefix && position - prefix <= body.size()
                                              ? definition.body + position - prefix
                                              : std::string::npos);
        }
        return Outcome::Defined;
    }

    const Limits limits_;
    // The line's deadline, which the defined functions' loops watch.
    detail::Deadline deadline_;
    detail::LoopTimeCheck loops_;
    detail::VectorAccessCheck vectors_;
    std::deque<double> values_; // the variables lines assign; never moves an element
    int depth_ = 0;
    detail::CountingFunction fact_{&detail::Factorial};
    detail::CountingFunction comb_{&detail::Combinations};
    detail::CountingFunction perm_{&detail::Permutations};
    detail::CountingFunction gcd_{&detail::GreatestCommonDivisor};
    detail::CountingFunction lcm_{&detail::LeastCommonMultiple};
    CalculusFunction integrate_;
    CalculusFunction derivative_;
    CalculusFunction solve_;
    CalculusFunction minimize_;
    exprtk::symbol_table<double> table_;
    exprtk::function_compositor<double> compositor_;
};

Calculator::Calculator(const Limits& limits) : engine_(std::make_unique<Engine>(limits)) {}

Calculator::~Calculator() = default;

Calculator::Outcome Calculator::Run(const std::string& line, double* value, std::string* reason) {
    return engine_->Run(line, value, reason);
}

bool Calculator::Compute(const std::string& text, double* value, std::string* reason) {
    return engine_->Compute(text, value, reason);
}

bool Calculator::CallsItsFunctions(const std::string& text) {
    static const char* const kNames[] = {"integrate", "derivative", "solve", "minimize", "fact",
                                         "comb",      "perm",       "gcd",   "lcm"};
    exprtk::lexer::generator tokens;
    if (!detail::Tokens(text, tokens))
        return false;
    using token = exprtk::lexer::token;
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        if (tokens[i].type != token::e_symbol || tokens[i + 1].type != token::e_lbracket)
            continue;
        for (const char* name : kNames)
            if (exprtk::details::imatch(tokens[i].value, name))
                return true;
    }
    return false;
}

double Calculator::Answer() const {
    return engine_->answer_;
}

} // namespace Math
} // namespace Varnel

#endif

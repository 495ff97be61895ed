// SPDX-License-Identifier: MIT
// Calculator's engine side: Calculator::Engine (the table kept from line to line, with the
// variables, ans, the functions lines define through the engine's function compositor,
// and the calculator's own functions) and Calculator's members. Only Expression.cpp
// includes this file, so that what the library does with the engine on doubles is compiled
// in one unit (the engine's classes are ExpressionEngine.cpp's).
//
// Each line is compiled by CompiledText (CompiledText.h) on the kept table instead of a
// fresh one, on the parser the thread keeps, and evaluated as detail::ComputeOn evaluates.
#ifndef VARNEL_MATH_CALCULATOR_INL_H
#define VARNEL_MATH_CALCULATOR_INL_H

#include "Adaptive.h"
#include "Angles.h"
#include "Calculator.h"
#include "CalculatorLines-inl.h"
#include "CompiledText.h"
#include "Counting.h"
#include "ExactDerivatives.h"
#include "ExpressionTemplates.h"
#include "Function.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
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

} // namespace detail

class Calculator::Engine {
public:
    // How deep integrate and derivative may call each other through their texts.
    static constexpr int kMaxCalculusDepth = 8;

    explicit Engine(const Limits& limits)
        : limits_(limits), deadline_(limits.seconds, limits.cancellation), loops_(deadline_),
          kept_(&table_), integrate_(*this, Kind::Integrate, "SSTT"),
          derivative_(*this, Kind::Derivative, "SST|SSTT"), solve_(*this, Kind::Solve, "SSTT"),
          minimize_(*this, Kind::Minimize, "SSTT"), plot_(*this, Kind::Plot, "SSTT"),
          compositor_(table_) {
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
        table_.add_function("plot", plot_);
        table_.add_constant("deg", 3.14159265358979323846 / 180);
        for (std::size_t i = 0; i < angles_.size(); ++i)
            table_.add_function(detail::kAngleNames[i].inDegrees, angles_[i]);
        // A defined function's text sees the variables as they are when it is called, and
        // carries the checks every compiled text does.
        compositor_.add_auxiliary_symtab(table_);
        compositor_.register_vector_access_runtime_check(vectors_);
        if (deadline_.Watched())
            compositor_.register_loop_runtime_check(loops_);
        vectors_.Arm();
    }

    // One deadline for the whole line, set here: the line's compile and evaluation, the
    // definition's compile, every call of a defined function and every calculus text
    // inside the line consult it. A line that fails leaves the session as it was.
    Outcome Run(const std::string& line, double* value, std::string* reason) {
        deadline_.Restart();
        // The length first: the lexer's reading of a text is not interrupted.
        if (limits_.maxTextLength != 0 && line.size() > limits_.maxTextLength) {
            *reason = detail::TextTooLong(line.size(), limits_.maxTextLength);
            return Outcome::Failed;
        }
        exprtk::lexer::generator tokens;
        const bool lexed = detail::Tokens(line, tokens);
        if (lexed && tokens.empty())
            return Outcome::Nothing;
        const Snapshot before = Take();
        Outcome outcome = Outcome::Failed;
        try {
            detail::Definition definition;
            if (detail::ReadDefinition(line, &definition))
                outcome = Define(line, definition, reason);
            else if (lexed && detail::IsPlotLine(tokens))
                outcome = Plot(line, reason);
            else
                outcome = Line(line, lexed ? &tokens : nullptr, value, reason);
        } catch (...) {
            Restore(before);
            throw;
        }
        if (outcome == Outcome::Failed)
            Restore(before);
        return outcome;
    }

    bool Compute(const std::string& text, double* value, std::string* reason) {
        deadline_.Restart();
        if (limits_.maxTextLength != 0 && text.size() > limits_.maxTextLength) {
            *reason = detail::TextTooLong(text.size(), limits_.maxTextLength);
            return false;
        }
        const Snapshot before = Take();
        bool computed = false;
        try {
            double result = 0;
            computed = Evaluate(text, &result, reason, nullptr);
            if (computed)
                *value = result;
        } catch (...) {
            Restore(before);
            throw;
        }
        if (!computed) {
            Restore(before);
        } else {
            answer_ = before.answer;
        }
        return computed;
    }

    double answer_ = 0;
    // The last line's or text's error estimate (Result::error), and a plot line's samples.
    double lineError_ = 0;
    std::size_t plotPoints_ = 161;
    std::vector<double> samples_;
    double samplesFrom_ = 0, samplesTo_ = 0;
    bool degrees_ = false;

private:
    std::string InUnit(const std::string& text) const { return detail::TextInUnit(text, degrees_); }

    // Why a compile failed, worded on the text as written: where InUnit changed the text,
    // the written text compiled alone fails in the same way (only the functions called
    // differ), and its positions are the user's. recipe(text) makes the compile's recipe.
    template <typename MakeRecipe>
    std::string FailureOf(const detail::CompiledText<double>& compiled, const std::string& written,
                          const std::string& compiledText, MakeRecipe recipe) {
        if (written != compiledText && compiled.StopReason().empty()) {
            detail::CompiledText<double> plain(recipe(written));
            if (!plain.Compile() && plain.StopReason().empty())
                return plain.Failure().line;
        }
        return compiled.Failure().line;
    }

    using Snapshot = detail::KeptTable<double>::Snapshot;
    using Declared = detail::KeptTable<double>::Declared;

    Snapshot Take() const { return kept_.Take(answer_); }
    void Restore(const Snapshot& snapshot) { kept_.Restore(snapshot, &answer_); }

    // A line that is not a definition. Before it compiles, the kept table gains a variable
    // for each name the line assigns (`name := ...`) where that is the name's first
    // appearance in the line, and a `var` of the line's outermost scope that declares a
    // kept scalar or string assigns it instead; what else the line declares in its
    // outermost scope is kept once the line has run.
    Outcome Line(const std::string& line, exprtk::lexer::generator* tokens, double* value,
                 std::string* reason) {
        std::string text = line;
        if (tokens != nullptr && !kept_.Prepare(*tokens, text, reason))
            return Outcome::Failed;
        std::vector<Declared> declared;
        double result = 0;
        if (!Evaluate(text, &result, reason, &declared))
            return Outcome::Failed;
        kept_.Keep(declared);
        std::string name;
        std::size_t var = std::string::npos;
        const bool several = tokens != nullptr && detail::HasSeveralStatements(*tokens);
        if (!several && (detail::ReadAssignment(line, &name, &var) || detail::DeclaresVector(line)))
            return Outcome::Defined;
        answer_ = result;
        *value = result;
        return Outcome::Value;
    }

    // What a line compiles: the text on the kept table alone, on the thread's kept parser,
    // under the line's limits and deadline. The length was checked with the line's.
    detail::TextRecipe<double>
    Recipe(const std::string& text,
           std::vector<exprtk::parser<double>::outer_declaration>* outer = nullptr) {
        detail::TextRecipe<double> recipe(text, limits_);
        recipe.kept = &table_;
        recipe.deadline = &deadline_;
        recipe.parser = detail::ParserSource::Kept;
        recipe.checkLength = false;
        recipe.outer = outer;
        return recipe;
    }

    // Compiles the text on the kept table and evaluates it, under the line's deadline.
    // Where declared is not null, it receives what the text declared in its outermost
    // scope, with the values the evaluation left.
    bool Evaluate(const std::string& text, double* value, std::string* reason,
                  std::vector<Declared>* declared) {
        std::vector<exprtk::parser<double>::outer_declaration> outer;
        const std::string compiledText = InUnit(text);
        detail::CompiledText<double> compiled(
            Recipe(compiledText, declared != nullptr ? &outer : nullptr));
        trace_.Clear();
        lineError_ = 0;
        try {
            if (!compiled.Compile()) {
                *reason = FailureOf(compiled, text, compiledText,
                                    [&](const std::string& t) { return Recipe(t); });
                return false;
            }
            detail::WorkScope scope(compiled.checks());
            *value = detail::ValueOf(compiled.expression());
            if (declared != nullptr)
                detail::KeptTable<double>::Collect(outer, declared);
            lineError_ = ErrorOf(compiled, text, *value);
            return true;
        } catch (const std::bad_alloc&) {
            throw;
        } catch (...) {
            *reason = detail::CurrentReason();
        }
        return false;
    }

    using Kind = detail::CalculusKind;
    using CalculusFunction = detail::CalculusFunction<double, Engine>;
    friend CalculusFunction;

    // The inner text of a calculus function: compiled against a table holding its variable
    // alone, then the kept table, under the line's limits and on what is left of its time.
    struct Inner {
        explicit Inner(const detail::TextRecipe<double>& recipe)
            : compiled(recipe), x(compiled.Values().data()) {}
        detail::CompiledText<double> compiled;
        double* const x; // the variable's storage
        const detail::Deadline* line = nullptr;
        std::string failure; // why a sample threw, for the line's reason

        static double Sample(void* context, double at) {
            Inner& self = *static_cast<Inner*>(context);
            try {
                self.line->ThrowIfExpired();
                self.compiled.checks().deadline().ThrowIfExpired();
                *self.x = at;
                return self.compiled.expression().value();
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
        const char* const what = detail::CalculusName(kind);
        const std::string text = exprtk::to_str(generic::string_view(parameters[0]));
        const std::string variable = exprtk::to_str(generic::string_view(parameters[1]));
        const double first = generic::scalar_view(parameters[2])();
        double second = 0;
        if (kind != Kind::Derivative || overload == 1)
            second = generic::scalar_view(parameters[3])();
        if (depth_ >= kMaxCalculusDepth)
            throw detail::EvaluationError(std::string(what) + ": calculus nested more than " +
                                          std::to_string(kMaxCalculusDepth) + " deep");
        // The line's own calls are recorded, and given back as recorded while the line is
        // evaluated again to carry their errors.
        const bool outermost = depth_ == 0 && kind != Kind::Plot;
        const Call call{kind, overload, text, variable, first, second, 0, 0};
        double replayed = 0;
        if (outermost && trace_.Replayed(call, &replayed))
            return replayed;
        const auto result = [&](double value, double error) {
            return outermost ? trace_.Record(call, value, error) : value;
        };
        struct Depth {
            int& depth;
            explicit Depth(int& d) : depth(d) { ++depth; }
            ~Depth() { --depth; }
        } depth(depth_);

        deadline_.ThrowIfExpired();
        // The engine reads a name that any of the text's tables holds as a constant as
        // that constant, so such a variable would never be the variable.
        if (table_.is_constant_node(variable))
            throw detail::EvaluationError(std::string(what) + ": the variable name '" + variable +
                                          "' is a constant's (pi, epsilon and inf are "
                                          "constants); give the variable another name");
        // The text's own table holds the variable alone; the kept table comes after it.
        const auto recipeOf = [&](const std::string& t) {
            detail::TextRecipe<double> recipe = Recipe(t);
            recipe.variables = &variable;
            recipe.variableCount = 1;
            recipe.refuseNames = true;
            recipe.checkLength = true;
            return recipe;
        };
        const std::string compiledText = InUnit(text);
        Inner inner(recipeOf(compiledText));
        inner.line = &deadline_;
        if (inner.compiled.Refused())
            throw detail::EvaluationError(std::string(what) + ": the variable name '" + variable +
                                          "' is refused by the engine");
        if (!inner.compiled.Compile())
            throw detail::EvaluationError(std::string(what) + ": " +
                                          FailureOf(inner.compiled, text, compiledText, recipeOf));
        if (kind == Kind::Plot)
            return Sample(inner, first, second);

        Estimate estimate;
        if (kind == Kind::Integrate) {
            estimate = detail::IntegrateAdaptive(&Inner::Sample, &inner, first, second);
        } else if (kind == Kind::Solve) {
            estimate = detail::RootAdaptive(&Inner::Sample, &inner, first, second);
        } else if (kind == Kind::Minimize) {
            estimate = detail::LowestMinimum(&Inner::Sample, &inner, first, second);
        } else {
            int order = 1;
            if (overload == 1) {
                if (second != 1 && second != 2 && second != 3)
                    throw detail::EvaluationError("derivative: the order must be 1, 2 or 3");
                order = static_cast<int>(second);
            }
            double exact = 0, error = 0;
            if (DerivativeExact(compiledText, variable, first, order, &exact, &error)) {
                deadline_.ThrowIfExpired();
                return result(exact, error);
            }
            estimate = detail::DerivativeAdaptive(&Inner::Sample, &inner, first, order);
        }
        // A limit or a failure inside the text ends the operation; the line gives its reason.
        deadline_.ThrowIfExpired();
        inner.compiled.checks().deadline().ThrowIfExpired();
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
        return result(estimate.value, estimate.error);
    }

    // The derivative by automatic differentiation (Function::DerivativeExact), where the
    // text compiles on Jets as a Function of the variable with the kept variables as
    // constants would (it calls no function lines defined and no calculus function) and
    // the exact route converges; false otherwise, and the adaptive route takes over on the
    // text compiled on doubles. Where the exact route finds that the derivative does not
    // exist at the point (a kink or a jump there), the line fails.
    bool DerivativeExact(const std::string& text, const std::string& variable, double at, int order,
                         double* value, double* error) const {
        std::vector<std::pair<std::string, double>> kept;
        table_.get_variable_list(kept);
        std::map<std::string, double> constants;
        for (const auto& entry : kept)
            if (!exprtk::details::imatch(entry.first, variable))
                constants.insert(entry);
        // The exact route runs on what is left of the line's time.
        Limits left = limits_;
        if (deadline_.Set()) {
            left.seconds = deadline_.SecondsLeft();
            if (!(left.seconds > 0))
                return false;
        }
        const std::vector<std::string> names{variable};
        const std::unique_ptr<detail::ExactText> exact = detail::ExactText::Compile(
            text, names, constants, nullptr, left, detail::ExactText::Parser::Kept);
        if (!exact)
            return false;
        const Estimate estimate = exact->Derivative(&at, order);
        if (!estimate.converged && std::isinf(estimate.error) && std::isfinite(estimate.value)) {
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
        *error = estimate.error;
        return true;
    }

    using Call = detail::CallTrace<double>::Call;

    // The error estimate of a value the text gave (Result::error), as CallTrace carries it;
    // 0 on a plot line.
    double ErrorOf(detail::CompiledText<double>& compiled, const std::string& text, double value) {
        if (plotting_)
            return 0;
        return trace_.ErrorOf(
            text, value, [&] { return detail::ValueOf(compiled.expression()); },
            [&] { return Take(); }, [&](const Snapshot& before) { Restore(before); });
    }

    // A plot line: evaluated as a text, its call samples the text; ans stays as it was.
    Outcome Plot(const std::string& line, std::string* reason) {
        struct Plotting {
            bool& flag;
            explicit Plotting(bool& f) : flag(f) { flag = true; }
            ~Plotting() { flag = false; }
        } plotting(plotting_);
        samples_.clear();
        double ignored = 0;
        if (!Evaluate(line, &ignored, reason, nullptr))
            return Outcome::Failed;
        if (samples_.empty()) {
            *reason = "plot: nothing was drawn";
            return Outcome::Failed;
        }
        return Outcome::Plotted;
    }

    // The plot's samples: the text at plotPoints_ points from a to b, both included, NaN
    // where it is not finite or fails (a limit still fails the line).
    double Sample(Inner& inner, double a, double b) {
        if (!plotting_ || depth_ != 1 || !samples_.empty())
            throw detail::EvaluationError(
                "plot: it draws, and has no value: write plot('text', 'x', a, b) as a line of "
                "its own in - or -i");
        if (!(std::isfinite(a) && std::isfinite(b)) || a == b)
            throw detail::EvaluationError("plot: the bounds must be finite and differ");
        std::vector<double> samples(plotPoints_);
        const std::size_t last = plotPoints_ - 1;
        for (std::size_t i = 0; i <= last; ++i) {
            const double x = i == last ? b : a + (b - a) * static_cast<double>(i) / last;
            double y = std::numeric_limits<double>::quiet_NaN();
            try {
                y = Inner::Sample(&inner, x);
            } catch (const std::bad_alloc&) {
                throw;
            } catch (const detail::LimitExceeded&) {
                throw;
            } catch (...) {
                inner.failure.clear();
            }
            samples[i] = std::isfinite(y) ? y : std::numeric_limits<double>::quiet_NaN();
        }
        deadline_.ThrowIfExpired();
        samples_ = std::move(samples);
        samplesFrom_ = a;
        samplesTo_ = b;
        return 0;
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
        const detail::DefinitionSite<double> site{table_,   compositor_, checked_,
                                                  vectors_, deadline_,   limits_};
        return detail::DefineFunction(
            line, definition, degrees_, site, [&](const std::string& t) { return Recipe(t); },
            reason);
    }
    const Limits limits_;
    // The line's deadline, which the defined functions' loops watch.
    detail::Deadline deadline_;
    detail::LoopTimeCheck loops_;
    detail::VectorAccessCheck vectors_;
    std::deque<detail::CheckedFunction<double>> checked_; // the functions lines define, as called
    detail::KeptTable<double> kept_;                      // what lines keep in table_
    int depth_ = 0;
    detail::CallTrace<double> trace_; // the calls of the line or text being evaluated
    bool plotting_ = false;           // a plot line is evaluated
    detail::CountingFunction fact_{&detail::Factorial};
    detail::CountingFunction comb_{&detail::Combinations};
    detail::CountingFunction perm_{&detail::Permutations};
    detail::CountingFunction gcd_{&detail::GreatestCommonDivisor};
    detail::CountingFunction lcm_{&detail::LeastCommonMultiple};
    CalculusFunction integrate_;
    CalculusFunction derivative_;
    CalculusFunction solve_;
    CalculusFunction minimize_;
    CalculusFunction plot_;
    std::array<detail::AngleFunction<double>, 10> angles_{
        {detail::AngleFunction<double>(&detail::SinDegrees),
         detail::AngleFunction<double>(&detail::CosDegrees),
         detail::AngleFunction<double>(&detail::TanDegrees),
         detail::AngleFunction<double>(&detail::SecDegrees),
         detail::AngleFunction<double>(&detail::CscDegrees),
         detail::AngleFunction<double>(&detail::CotDegrees),
         detail::AngleFunction<double>(&detail::AsinDegrees),
         detail::AngleFunction<double>(&detail::AcosDegrees),
         detail::AngleFunction<double>(&detail::AtanDegrees),
         detail::AngleFunction<double>(&detail::Atan2Degrees)}};
    exprtk::symbol_table<double> table_;
    exprtk::function_compositor<double> compositor_;
};

Calculator::Calculator(const Limits& limits) : engine_(std::make_unique<Engine>(limits)) {}

Calculator::~Calculator() = default;

Calculator::Outcome Calculator::Run(const std::string& line, double* value, std::string* reason) {
    return engine_->Run(line, value, reason);
}

Calculator::Outcome Calculator::Run(const std::string& line, Result* result, std::string* reason) {
    engine_->plotPoints_ =
        std::min<std::size_t>(std::max<std::size_t>(result->plotPoints, 2), 100000);
    const Outcome outcome = engine_->Run(line, &result->value, reason);
    if (outcome == Outcome::Value)
        result->error = engine_->lineError_;
    if (outcome == Outcome::Plotted) {
        result->plot = std::move(engine_->samples_);
        result->plotFrom = engine_->samplesFrom_;
        result->plotTo = engine_->samplesTo_;
    }
    engine_->samples_.clear();
    return outcome;
}

bool Calculator::Compute(const std::string& text, double* value, std::string* reason) {
    return engine_->Compute(text, value, reason);
}

bool Calculator::Compute(const std::string& text, double* value, double* error,
                         std::string* reason) {
    const bool computed = engine_->Compute(text, value, reason);
    if (computed)
        *error = engine_->lineError_;
    return computed;
}

namespace detail {

// Whether the text calls one of the calculator's functions, or (with deg) names deg.
inline bool UsesCalculatorNames(const std::string& text, bool deg) {
    static const char* const kNames[] = {"integrate", "derivative", "solve", "minimize", "fact",
                                         "comb",      "perm",       "gcd",   "lcm",      "plot"};
    exprtk::lexer::generator tokens;
    if (!Tokens(text, tokens))
        return false;
    using token = exprtk::lexer::token;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].type != token::e_symbol)
            continue;
        if (deg && exprtk::details::imatch(tokens[i].value, "deg"))
            return true;
        if (i + 1 >= tokens.size() || tokens[i + 1].type != token::e_lbracket)
            continue;
        for (const char* name : kNames)
            if (exprtk::details::imatch(tokens[i].value, name))
                return true;
    }
    return false;
}

} // namespace detail

bool Calculator::CallsItsFunctions(const std::string& text) {
    return detail::UsesCalculatorNames(text, false);
}

bool Calculator::UsesItsNames(const std::string& text) {
    return detail::UsesCalculatorNames(text, true);
}

double Calculator::Answer() const {
    return engine_->answer_;
}

void Calculator::SetDegrees(bool degrees) {
    engine_->degrees_ = degrees;
}

bool Calculator::Degrees() const {
    return engine_->degrees_;
}

} // namespace Math
} // namespace Varnel

#endif

// SPDX-License-Identifier: MIT
// A calculator's session on numbers of type T, whatever the type: the table kept from line
// to line with the variables, ans and the functions lines define, the run of a line (a
// definition, a plot line or a text that gives a value) under one deadline, the texts of
// the calculus functions and plot's samples, and the error a line's calculus calls carry
// to its value (CallTrace). Calculator::Engine (Calculator-inl.h, on doubles) and
// PrecisionCalculator::Engine (PrecisionEngine.cpp, on many digits) derive from it, each in
// the one unit that includes the engine for its type.
//
// Derived is the calculator on T, and gives what depends on the type:
//   - Print(result, value): a line's value as the caller gets it (a Printed);
//   - Scope(): what holds while a line or text runs, as long as it runs;
//   - Calculate(kind, overload, inner, compiledText, variable, first, second): the result
//     of a calculus call with its error estimate, once the call's text compiled (inner),
//     or a failure thrown as EvaluationError;
//   - ToDouble(value): a plot's sample as it is drawn;
// and the functions of its own (the counting functions, the constants), which it adds to
// table_ in its constructor.
#ifndef VARNEL_MATH_CALCULATOR_SESSION_INL_H
#define VARNEL_MATH_CALCULATOR_SESSION_INL_H

#include "Calculator.h"
#include "CalculatorLines-inl.h"
#include "CompiledText.h"
#include "ExpressionTemplates.h"
#include "Limits.h"
#include "VectorAccessCheck.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <deque>
#include <limits>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace Varnel {
namespace Math {
namespace detail {

template <typename T, typename Printed, typename Derived> class CalculatorSession {
public:
    // How deep integrate and derivative may call each other through their texts.
    static constexpr int kMaxCalculusDepth = 8;
    using Outcome = Calculator::Outcome;
    using Angles = std::array<AngleFunction<T>, 10>;

    // angles: the trigonometric functions in degrees, in the order of kAngleNames; degree:
    // the value of deg.
    CalculatorSession(const Limits& limits, const Angles& angles, const T& degree)
        : limits_(limits), deadline_(limits.seconds, limits.cancellation), loops_(deadline_),
          kept_(&table_), integrate_(*this, Kind::Integrate, "SSTT"),
          derivative_(*this, Kind::Derivative, "SST|SSTT"), solve_(*this, Kind::Solve, "SSTT"),
          minimize_(*this, Kind::Minimize, "SSTT"), plot_(*this, Kind::Plot, "SSTT"),
          angles_(angles), compositor_(table_) {
        table_.add_variable("ans", answer_);
        table_.add_function("integrate", integrate_);
        table_.add_function("derivative", derivative_);
        table_.add_function("solve", solve_);
        table_.add_function("minimize", minimize_);
        table_.add_function("plot", plot_);
        table_.add_constant("deg", degree);
        for (std::size_t i = 0; i < angles_.size(); ++i)
            table_.add_function(kAngleNames[i].inDegrees, angles_[i]);
        // A defined function's text sees the variables as they are when it is called, and
        // carries the checks every compiled text does.
        compositor_.add_auxiliary_symtab(table_);
        compositor_.register_vector_access_runtime_check(vectors_);
        if (deadline_.Watched())
            compositor_.register_loop_runtime_check(loops_);
        vectors_.Arm();
    }
    CalculatorSession(const CalculatorSession&) = delete;
    CalculatorSession& operator=(const CalculatorSession&) = delete;

    // One deadline for the whole line, set here: the line's compile and evaluation, the
    // definition's compile, every call of a defined function and every calculus text
    // inside the line consult it. A line that fails leaves the session as it was.
    Outcome Run(const std::string& line, Printed* value, std::string* reason) {
        [[maybe_unused]] const auto scope = Self().Scope();
        deadline_.Restart();
        // The length first: the lexer's reading of a text is not interrupted.
        if (limits_.maxTextLength != 0 && line.size() > limits_.maxTextLength) {
            *reason = TextTooLong(line.size(), limits_.maxTextLength);
            return Outcome::Failed;
        }
        exprtk::lexer::generator tokens;
        const bool lexed = Tokens(line, tokens);
        if (lexed && tokens.empty())
            return Outcome::Nothing;
        const Snapshot before = Take();
        Outcome outcome = Outcome::Failed;
        try {
            Definition definition;
            if (ReadDefinition(line, &definition))
                outcome = Define(line, definition, reason);
            else if (lexed && IsPlotLine(tokens))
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

    // A text's value, as a line's, that assigns ans nothing.
    bool Compute(const std::string& text, Printed* value, std::string* reason) {
        [[maybe_unused]] const auto scope = Self().Scope();
        deadline_.Restart();
        if (limits_.maxTextLength != 0 && text.size() > limits_.maxTextLength) {
            *reason = TextTooLong(text.size(), limits_.maxTextLength);
            return false;
        }
        const Snapshot before = Take();
        bool computed = false;
        try {
            T result = 0;
            computed = Evaluate(text, &result, reason, nullptr);
            if (computed)
                Self().Print(result, value);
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

    T answer_ = 0;
    // The last line's or text's error estimate (Result::error), and a plot line's samples
    // (as doubles, to be drawn) from samplesFrom_ to samplesTo_.
    T lineError_ = 0;
    std::size_t plotPoints_ = 161;
    std::vector<double> samples_;
    double samplesFrom_ = 0, samplesTo_ = 0;
    // The unit of angles of the lines to come, as Calculator::SetDegrees.
    bool degrees_ = false;

protected:
    using N = Numbers<T>;
    using Kind = CalculusKind;
    using Snapshot = typename KeptTable<T>::Snapshot;
    using Declared = typename KeptTable<T>::Declared;
    using Call = typename CallTrace<T>::Call;

    // A calculus call's result and its error estimate.
    struct Found {
        T value;
        T error;
    };

    // The inner text of a calculus function: compiled against a table holding its variable
    // alone, then the kept table, under the line's limits and on what is left of its time.
    struct Inner {
        explicit Inner(const TextRecipe<T>& recipe)
            : compiled(recipe), x(compiled.Values().data()) {}
        CompiledText<T> compiled;
        T* const x; // the variable's storage
        const Deadline* line = nullptr;
        std::string failure; // why a sample threw, for the line's reason

        static T Sample(void* context, T at) {
            Inner& self = *static_cast<Inner*>(context);
            try {
                self.line->ThrowIfExpired();
                self.compiled.checks().deadline().ThrowIfExpired();
                *self.x = at;
                return self.compiled.expression().value();
            } catch (const std::bad_alloc&) {
                throw;
            } catch (const LimitExceeded& e) {
                self.failure = e.what();
                throw;
            } catch (const EvaluationError& e) {
                self.failure = e.what();
                throw;
            } catch (const std::exception& e) {
                self.failure = std::string("run-time fault: ") + e.what();
                throw;
            }
        }
        T operator()(const T& at) { return Sample(this, at); }
    };

    Derived& Self() { return static_cast<Derived&>(*this); }

    // After a calculus procedure: a limit or a failure inside the text ends the operation,
    // and the line gives its reason.
    void ThrowIfStopped(Inner& inner, const char* what) {
        deadline_.ThrowIfExpired();
        inner.compiled.checks().deadline().ThrowIfExpired();
        if (!inner.failure.empty())
            throw EvaluationError(std::string(what) + ": " + inner.failure);
    }

    const Limits limits_;
    // The line's deadline, which the defined functions' loops watch.
    Deadline deadline_;
    LoopTimeCheck loops_;
    VectorAccessCheck vectors_;
    std::deque<CheckedFunction<T>> checked_; // the functions lines define, as called
    KeptTable<T> kept_;                      // what lines keep in table_
    int depth_ = 0;
    CallTrace<T> trace_;    // the calls of the line or text being evaluated
    bool plotting_ = false; // a plot line is evaluated

private:
    using CalculusFunction = detail::CalculusFunction<T, CalculatorSession>;
    friend CalculusFunction;

    std::string InUnit(const std::string& text) const { return TextInUnit(text, degrees_); }

    // Why a compile failed, worded on the text as written: where InUnit changed the text,
    // the written text compiled alone fails in the same way (only the functions called
    // differ), and its positions are the user's. recipe(text) makes the compile's recipe.
    template <typename MakeRecipe>
    std::string FailureOf(const CompiledText<T>& compiled, const std::string& written,
                          const std::string& compiledText, MakeRecipe recipe) {
        if (written != compiledText && compiled.StopReason().empty()) {
            CompiledText<T> plain(recipe(written));
            if (!plain.Compile() && plain.StopReason().empty())
                return plain.Failure().line;
        }
        return compiled.Failure().line;
    }

    Snapshot Take() const { return kept_.Take(answer_); }
    void Restore(const Snapshot& snapshot) { kept_.Restore(snapshot, &answer_); }

    // A line that is not a definition. Before it compiles, the kept table gains a variable
    // for each name the line assigns (`name := ...`) where that is the name's first
    // appearance in the line, and a `var` of the line's outermost scope that declares a
    // kept scalar or string assigns it instead; what else the line declares in its
    // outermost scope is kept once the line has run.
    Outcome Line(const std::string& line, exprtk::lexer::generator* tokens, Printed* value,
                 std::string* reason) {
        std::string text = line;
        if (tokens != nullptr && !kept_.Prepare(*tokens, text, reason))
            return Outcome::Failed;
        std::vector<Declared> declared;
        T result = 0;
        if (!Evaluate(text, &result, reason, &declared))
            return Outcome::Failed;
        kept_.Keep(declared);
        std::string name;
        std::size_t var = std::string::npos;
        const bool several = tokens != nullptr && HasSeveralStatements(*tokens);
        if (!several && (ReadAssignment(line, &name, &var) || DeclaresVector(line)))
            return Outcome::Defined;
        answer_ = result;
        Self().Print(result, value);
        return Outcome::Value;
    }

    // What a line compiles: the text on the kept table alone, on the thread's kept parser,
    // under the line's limits and deadline. The length was checked with the line's.
    TextRecipe<T>
    Recipe(const std::string& text,
           std::vector<typename exprtk::parser<T>::outer_declaration>* outer = nullptr) {
        TextRecipe<T> recipe(text, limits_);
        recipe.kept = &table_;
        recipe.deadline = &deadline_;
        recipe.parser = ParserSource::Kept;
        recipe.checkLength = false;
        recipe.outer = outer;
        return recipe;
    }

    // Compiles the text on the kept table and evaluates it, under the line's deadline.
    // Where declared is not null, it receives what the text declared in its outermost
    // scope, with the values the evaluation left.
    bool Evaluate(const std::string& text, T* value, std::string* reason,
                  std::vector<Declared>* declared) {
        std::vector<typename exprtk::parser<T>::outer_declaration> outer;
        const std::string compiledText = InUnit(text);
        CompiledText<T> compiled(Recipe(compiledText, declared != nullptr ? &outer : nullptr));
        trace_.Clear();
        lineError_ = 0;
        try {
            if (!compiled.Compile()) {
                *reason = FailureOf(compiled, text, compiledText,
                                    [&](const std::string& t) { return Recipe(t); });
                return false;
            }
            WorkScope scope(compiled.checks());
            *value = ValueOf(compiled.expression());
            if (declared != nullptr)
                KeptTable<T>::Collect(outer, declared);
            lineError_ = ErrorOf(compiled, text, *value);
            return true;
        } catch (const std::bad_alloc&) {
            throw;
        } catch (...) {
            *reason = CurrentReason();
        }
        return false;
    }

    // integrate, derivative, solve, minimize and plot: the call's text compiled as a
    // function of its variable, and handed to Derived's Calculate (plot to Sample).
    T Calculus(Kind kind, std::size_t overload,
               typename exprtk::igeneric_function<T>::parameter_list_t parameters) {
        using generic = typename exprtk::igeneric_function<T>::generic_type;
        const char* const what = CalculusName(kind);
        const std::string text = exprtk::to_str(typename generic::string_view(parameters[0]));
        const std::string variable = exprtk::to_str(typename generic::string_view(parameters[1]));
        const T first = typename generic::scalar_view(parameters[2])();
        T second = 0;
        if (kind != Kind::Derivative || overload == 1)
            second = typename generic::scalar_view(parameters[3])();
        if (depth_ >= kMaxCalculusDepth)
            throw EvaluationError(std::string(what) + ": calculus nested more than " +
                                  std::to_string(kMaxCalculusDepth) + " deep");
        // The line's own calls are recorded, and given back as recorded while the line is
        // evaluated again to carry their errors.
        const bool outermost = depth_ == 0 && kind != Kind::Plot;
        const Call call{kind, overload, text, variable, first, second, 0, 0};
        T replayed = 0;
        if (outermost && trace_.Replayed(call, &replayed))
            return replayed;
        struct Depth {
            int& depth;
            explicit Depth(int& d) : depth(d) { ++depth; }
            ~Depth() { --depth; }
        } depth(depth_);

        deadline_.ThrowIfExpired();
        // The engine reads a name that any of the text's tables holds as a constant as
        // that constant, so such a variable would never be the variable.
        if (table_.is_constant_node(variable))
            throw EvaluationError(std::string(what) + ": the variable name '" + variable +
                                  "' is a constant's (pi, epsilon and inf are "
                                  "constants); give the variable another name");
        // The text's own table holds the variable alone; the kept table comes after it.
        const auto recipeOf = [&](const std::string& t) {
            TextRecipe<T> recipe = Recipe(t);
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
            throw EvaluationError(std::string(what) + ": the variable name '" + variable +
                                  "' is refused by the engine");
        if (!inner.compiled.Compile())
            throw EvaluationError(std::string(what) + ": " +
                                  FailureOf(inner.compiled, text, compiledText, recipeOf));
        if (kind == Kind::Plot)
            return Sample(inner, first, second);
        const Found found =
            Self().Calculate(kind, overload, inner, compiledText, variable, first, second);
        return outermost ? trace_.Record(call, found.value, found.error) : found.value;
    }

    // The error estimate of a value the text gave, as CallTrace carries it; 0 on a plot
    // line.
    T ErrorOf(CompiledText<T>& compiled, const std::string& text, const T& value) {
        if (plotting_)
            return 0;
        return trace_.ErrorOf(
            text, value, [&] { return ValueOf(compiled.expression()); }, [&] { return Take(); },
            [&](const Snapshot& before) { Restore(before); });
    }

    // A plot line: evaluated as a text, its call samples the text; ans stays as it was.
    Outcome Plot(const std::string& line, std::string* reason) {
        struct Plotting {
            bool& flag;
            explicit Plotting(bool& f) : flag(f) { flag = true; }
            ~Plotting() { flag = false; }
        } plotting(plotting_);
        samples_.clear();
        T ignored = 0;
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
    T Sample(Inner& inner, const T& a, const T& b) {
        if (!plotting_ || depth_ != 1 || !samples_.empty())
            throw EvaluationError(
                "plot: it draws, and has no value: write plot('text', 'x', a, b) as a line of "
                "its own in - or -i");
        if (!(N::IsFinite(a) && N::IsFinite(b)) || a == b)
            throw EvaluationError("plot: the bounds must be finite and differ");
        std::vector<double> samples(plotPoints_);
        const std::size_t last = plotPoints_ - 1;
        for (std::size_t i = 0; i <= last; ++i) {
            const T x = i == last ? b : a + (b - a) * static_cast<T>(i) / static_cast<T>(last);
            double y = std::numeric_limits<double>::quiet_NaN();
            try {
                y = Derived::ToDouble(Inner::Sample(&inner, x));
            } catch (const std::bad_alloc&) {
                throw;
            } catch (const LimitExceeded&) {
                throw;
            } catch (...) {
                inner.failure.clear();
            }
            samples[i] = std::isfinite(y) ? y : std::numeric_limits<double>::quiet_NaN();
        }
        deadline_.ThrowIfExpired();
        samples_ = std::move(samples);
        samplesFrom_ = Derived::ToDouble(a);
        samplesTo_ = Derived::ToDouble(b);
        return 0;
    }

    Outcome Define(const std::string& line, const Definition& definition, std::string* reason) {
        const DefinitionSite<T> site{table_, compositor_, checked_, vectors_, deadline_, limits_};
        return DefineFunction(
            line, definition, degrees_, site, [&](const std::string& t) { return Recipe(t); },
            reason);
    }

    CalculusFunction integrate_;
    CalculusFunction derivative_;
    CalculusFunction solve_;
    CalculusFunction minimize_;
    CalculusFunction plot_;
    Angles angles_;

protected:
    exprtk::symbol_table<T> table_;
    exprtk::function_compositor<T> compositor_;
};

} // namespace detail
} // namespace Math
} // namespace Varnel

#endif

// SPDX-License-Identifier: MIT
// Calculator's engine side: Calculator::Engine, the session of CalculatorSession-inl.h on
// doubles (the table kept from line to line, with the variables, ans and the functions
// lines define through the engine's function compositor) with what is the doubles' own
// (the counting functions, the adaptive calculus and the exact derivative), and
// Calculator's members. Only Expression.cpp includes this file, so that what the library
// does with the engine on doubles is compiled in one unit (the engine's classes are
// ExpressionEngine.cpp's).
//
// Each line is compiled by CompiledText (CompiledText.h) on the kept table instead of a
// fresh one, on the parser the thread keeps, and evaluated as detail::ComputeOn evaluates.
#ifndef VARNEL_MATH_CALCULATOR_INL_H
#define VARNEL_MATH_CALCULATOR_INL_H

#include "Adaptive.h"
#include "Angles.h"
#include "Calculator.h"
#include "CalculatorLines-inl.h"
#include "CalculatorSession-inl.h"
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

class Calculator::Engine final
    : public detail::CalculatorSession<double, double, Calculator::Engine> {
    using Base = detail::CalculatorSession<double, double, Calculator::Engine>;
    friend Base;

public:
    explicit Engine(const Limits& limits) : Base(limits, DegreeFunctions(), kDegree) {
        detail::AddBuiltInConstants(table_);
        table_.add_function("fact", fact_);
        table_.add_function("comb", comb_);
        table_.add_function("perm", perm_);
        table_.add_function("gcd", gcd_);
        table_.add_function("lcm", lcm_);
    }

private:
    static constexpr double kDegree = 3.14159265358979323846 / 180;

    static Angles DegreeFunctions() {
        return {{detail::AngleFunction<double>(&detail::SinDegrees),
                 detail::AngleFunction<double>(&detail::CosDegrees),
                 detail::AngleFunction<double>(&detail::TanDegrees),
                 detail::AngleFunction<double>(&detail::SecDegrees),
                 detail::AngleFunction<double>(&detail::CscDegrees),
                 detail::AngleFunction<double>(&detail::CotDegrees),
                 detail::AngleFunction<double>(&detail::AsinDegrees),
                 detail::AngleFunction<double>(&detail::AcosDegrees),
                 detail::AngleFunction<double>(&detail::AtanDegrees),
                 detail::AngleFunction<double>(&detail::Atan2Degrees)}};
    }

    // A line's value is the double itself; nothing holds while it runs.
    static void Print(double result, double* value) { *value = result; }
    struct NoScope {};
    static NoScope Scope() { return {}; }
    static double ToDouble(double value) { return value; }

    // The calculus on doubles: the adaptive procedures (Adaptive.h), and for a derivative
    // first the exact route.
    Found Calculate(Kind kind, std::size_t overload, Inner& inner, const std::string& compiledText,
                    const std::string& variable, double first, double second) {
        const char* const what = detail::CalculusName(kind);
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
                return {exact, error};
            }
            estimate = detail::DerivativeAdaptive(&Inner::Sample, &inner, first, order);
        }
        ThrowIfStopped(inner, what);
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
        return {estimate.value, estimate.error};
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

    detail::CountingFunction fact_{&detail::Factorial};
    detail::CountingFunction comb_{&detail::Combinations};
    detail::CountingFunction perm_{&detail::Permutations};
    detail::CountingFunction gcd_{&detail::GreatestCommonDivisor};
    detail::CountingFunction lcm_{&detail::LeastCommonMultiple};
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

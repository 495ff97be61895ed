// SPDX-License-Identifier: MIT
// The engine instantiated on Jets (JetEngine.h), in a unit of its own so that it builds
// beside the two units of the engine on doubles: ExactText (ExactDerivatives.h), a text
// compiled by CompiledText on Jets, and the exact derivatives and gradient it evaluates.
// The engine's classes on Jets are not split off into a unit of their own as the double
// engine's are: they are most of this unit's compile, so the split would add a second
// reading of the engine and shorten nothing (doc/engine.md).
#include "JetEngine.h"

#include "CompiledText.h"
#include "ExactDerivatives.h"
#include "ExpressionTemplates.h"
#include "Function.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <variant>
#include <vector>

namespace Varnel {
namespace Math {

namespace detail {

static_assert(ExactText::kMaxOrder == Jet::kOrder, "the orders a Jet carries");

// A user function on Jets: the callable takes doubles, so it is called on the value parts
// and its result is a constant; a derivative that would pass through it is lost.
template <> class UserFunctionAdaptor<Jet> final : public exprtk::ifunction<Jet> {
public:
    explicit UserFunctionAdaptor(const UserFunctions::Entry& entry)
        : exprtk::ifunction<Jet>(entry.callable.index() + 1), entry_(entry) {}

    using exprtk::ifunction<Jet>::operator();

    Jet operator()(const Jet& a) override {
        Note({a});
        return std::get<UserFunctions::One>(entry_.callable)(a.Value());
    }
    Jet operator()(const Jet& a, const Jet& b) override {
        Note({a, b});
        return std::get<UserFunctions::Two>(entry_.callable)(a.Value(), b.Value());
    }
    Jet operator()(const Jet& a, const Jet& b, const Jet& c) override {
        Note({a, b, c});
        return std::get<UserFunctions::Three>(entry_.callable)(a.Value(), b.Value(), c.Value());
    }
    Jet operator()(const Jet& a, const Jet& b, const Jet& c, const Jet& d) override {
        Note({a, b, c, d});
        return std::get<UserFunctions::Four>(entry_.callable)(a.Value(), b.Value(), c.Value(),
                                                              d.Value());
    }

private:
    static void Note(std::initializer_list<Jet> arguments) {
        for (const Jet& argument : arguments)
            NoteIfVaries(argument);
    }

    const UserFunctions::Entry& entry_;
};

// An evaluation on Jets and what it noted (Jet.h).
struct JetResult {
    Jet value;
    JetNotes notes;
};

// Rounding error of a derivative by forward differentiation: a few operations' worth of
// ulps for each operation of the text is typical; 64 ulp of the result.
inline double RoundingError(double derivative) {
    return 64.0 * std::numeric_limits<double>::epsilon() * std::fabs(derivative);
}

// The text compiled on Jets, with its own variables' storage and checks, by the recipe of
// Function (variables, constants, built-in constants, user functions).
class JetText final : public ExactText {
public:
    explicit JetText(const TextRecipe<Jet>& recipe) : compiled_(recipe) {}

    bool CompileText() { return compiled_.Compile(); }

    void Restart() override { compiled_.checks().Restart(); }

    std::string StopReason() const override {
        const Deadline& deadline = compiled_.checks().deadline();
        return deadline.Watched() && deadline.Expired() ? deadline.Message() : std::string();
    }

    Estimate Derivative(const double* values, int order) override {
        const double kInfinity = std::numeric_limits<double>::infinity();
        const JetResult result = Evaluate(values, 0);
        const Jet& jet = result.value;
        // A fault or a limit leaves a NaN value with no derivatives; so does a NaN the text
        // makes: either way, no derivative.
        const double derivative = std::isnan(jet.Value()) ? jet.Value() : jet.Derivative(order);
        // A kink or a jump at the point: the branch's derivative, with no bound on its
        // error. Where a derivative was lost as well, the text may not depend on that
        // branch at all.
        const bool exists = result.notes.Exists(order);
        const double error = (exists || result.notes.lost) ? RoundingError(derivative) : kInfinity;
        const bool converged =
            !result.notes.lost && exists && std::isfinite(jet.Value()) && std::isfinite(derivative);
        return Estimate{derivative, error, 1, converged};
    }

    double Gradient(const double* at, double* gradient) override {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const std::size_t n = compiled_.Values().size();
        if (n == 0)
            return Evaluate(at, 0).value.Value();
        // One evaluation per variable, each seeding its own, all under the call's one
        // deadline; the partials are written only once all have succeeded.
        std::vector<double> partials(n);
        double value = nan;
        for (std::size_t i = 0; i < n; ++i) {
            const JetResult result = Evaluate(at, i);
            const Jet& jet = result.value;
            if (std::isnan(jet.Value()) || std::isnan(jet.Derivative(1)) || result.notes.lost ||
                !result.notes.Exists(1))
                return nan;
            if (i == 0)
                value = jet.Value();
            partials[i] = jet.Derivative(1);
        }
        std::copy(partials.begin(), partials.end(), gradient);
        return value;
    }

private:
    // The text with the variables at values[i], variable `seed` the one of differentiation
    // (none where seed is out of range), under the limits and the deadline of the call.
    // The evaluation has notes of its own; the thread's notes are as they were afterwards.
    // A fault or a limit gives NaN.
    JetResult Evaluate(const double* values, std::size_t seed) {
        std::vector<Jet>& variables = compiled_.Values();
        for (std::size_t i = 0; i < variables.size(); ++i)
            variables[i] = i == seed ? Jet::Variable(values[i]) : Jet(values[i]);
        const JetNotesScope notes;
        Checks& checks = compiled_.checks();
        if (checks.deadline().Expired())
            return {Failure<Jet>(), JetNotes::Current()};
        WorkScope scope(checks);
        const Jet value = Guarded<Jet>([this] { return ValueOf(compiled_.expression()); });
        return {value, JetNotes::Current()};
    }

    CompiledText<Jet> compiled_;
};

std::unique_ptr<ExactText> ExactText::Compile(const std::string& text,
                                              const std::vector<std::string>& names,
                                              const std::map<std::string, double>& constants,
                                              const UserFunctions* functions, const Limits& limits,
                                              Parser parser) {
    TextRecipe<Jet> recipe =
        FunctionRecipe<Jet>(text, names, constants, functions, limits,
                            parser == Parser::Kept ? ParserSource::Kept : ParserSource::Fresh);
    recipe.explain = false;
    auto compiled = std::make_unique<JetText>(recipe);
    try {
        if (!compiled->CompileText())
            return nullptr;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        return nullptr;
    }
    return compiled;
}

} // namespace detail

} // namespace Math
} // namespace Varnel

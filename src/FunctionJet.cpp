// SPDX-License-Identifier: MIT
// Function's exact derivatives: the engine instantiated on Jets (JetEngine.h), in a unit of
// its own so that the two instantiations of the engine build side by side. The text is
// compiled a second time, on Jets, at the first call, with the Function's names, constants,
// user functions and limits, and kept in the engine's slot for it.
#include "JetEngine.h"

#include "ExpressionTemplates.h"
#include "Function.h"

#include <cmath>
#include <limits>
#include <memory>
#include <variant>
#include <vector>

namespace Varnel {
namespace Math {

namespace detail {

// A user function on Jets: the callable takes doubles, so it is called on the value parts
// and its result is a constant; a derivative that would pass through it is lost.
class JetUserFunction final : public exprtk::ifunction<Jet> {
public:
    explicit JetUserFunction(const UserFunctions::Entry& entry)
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

// The text compiled on Jets, with its own variables' storage and checks; built by the
// recipe of Function::Engine (variables, constants, built-in constants, user functions).
// The checks' deadline starts when it is built, so that the call that builds it counts its
// compile in its time; a later call starts it again with Start().
class JetCompile {
public:
    JetCompile(const std::string& text, const std::vector<std::string>& names,
               const std::map<std::string, double>& constants,
               std::shared_ptr<const UserFunctions> functions, const Limits& limits)
        : functions_(std::move(functions)), values_(names.size()), checks_(limits) {
        for (std::size_t i = 0; i < names.size(); ++i)
            table_.add_variable(names[i], values_[i]);
        const std::map<std::string, Jet> jetConstants(constants.begin(), constants.end());
        AddConstants(table_, jetConstants);
        AddBuiltInConstants(table_);
        adaptors_.reserve(functions_->Entries().size());
        for (const UserFunctions::Entry& entry : functions_->Entries()) {
            adaptors_.push_back(std::make_unique<JetUserFunction>(entry));
            table_.add_function(entry.name, *adaptors_.back());
        }
        try {
            compiled_ = Compile(text, table_, expression_, checks_, nullptr);
        } catch (const std::bad_alloc&) {
            throw;
        } catch (...) {
            compiled_ = false;
        }
        if (compiled_)
            checks_.Arm();
    }

    bool Compiled() const { return compiled_; }

    // A new deadline, for a call that finds the compile made.
    void Start() { checks_.Restart(); }

    // The text with the variables at values[i], variable `seed` the one of differentiation
    // (none where seed is out of range), under the limits and the deadline of the call.
    // The evaluation has notes of its own; the thread's notes are as they were afterwards.
    // A fault or a limit gives NaN.
    JetResult Evaluate(const std::vector<double>& values, std::size_t seed) {
        for (std::size_t i = 0; i < values_.size(); ++i)
            values_[i] = i == seed ? Jet::Variable(values[i]) : Jet(values[i]);
        const JetNotesScope notes;
        if (checks_.deadline().Expired())
            return {Failure<Jet>(), JetNotes::Current()};
        WorkScope scope(checks_);
        const Jet value = Guarded<Jet>([this] { return ValueOf(expression_); });
        return {value, JetNotes::Current()};
    }

private:
    const std::shared_ptr<const UserFunctions> functions_;
    // Declared in the order they are needed: the compiled expression refers to every member
    // above it, and is destroyed first.
    std::vector<Jet> values_;
    std::vector<std::unique_ptr<JetUserFunction>> adaptors_;
    Checks checks_;
    exprtk::symbol_table<Jet> table_;
    exprtk::expression<Jet> expression_;
    bool compiled_ = false;
};

// The compile kept in the Function's slot, made at the first call, with the call's deadline
// started; null when the text does not compile on Jets (a limit exceeded while compiling),
// which is tried again next time.
inline JetCompile* CompiledOnJets(const std::string& text, const std::vector<std::string>& names,
                                  const std::map<std::string, double>& constants,
                                  const std::shared_ptr<const UserFunctions>& functions,
                                  const Limits& limits, std::shared_ptr<void>& slot) {
    if (slot) {
        JetCompile* compile = static_cast<JetCompile*>(slot.get());
        compile->Start();
        return compile;
    }
    auto compile = std::make_shared<JetCompile>(text, names, constants, functions, limits);
    if (!compile->Compiled())
        return nullptr;
    slot = compile;
    return compile.get();
}

// Rounding error of a derivative by forward differentiation: a few operations' worth of
// ulps for each operation of the text is typical; 64 ulp of the result.
inline double RoundingError(double derivative) {
    return 64.0 * std::numeric_limits<double>::epsilon() * std::fabs(derivative);
}

} // namespace detail

Estimate Function::DerivativeExact(double at, int order) const {
    const double kInfinity = std::numeric_limits<double>::infinity();
    const Estimate failed{std::numeric_limits<double>::quiet_NaN(), kInfinity, 0, false};
    if (!engine_ || order < 1 || order > Jet::kOrder)
        return failed;
    const Parts parts = EngineParts();
    if (parts.names.empty())
        return failed;
    detail::JetCompile* compile = detail::CompiledOnJets(
        parts.text, parts.names, parts.constants, parts.functions, parts.limits, parts.exact);
    if (compile == nullptr)
        return failed;
    std::vector<double> values = parts.values;
    values[0] = at;
    const detail::JetResult result = compile->Evaluate(values, 0);
    const Jet& jet = result.value;
    // A fault or a limit leaves a NaN value with no derivatives; so does a NaN the text
    // makes: either way, no derivative.
    const double derivative = std::isnan(jet.Value()) ? jet.Value() : jet.Derivative(order);
    // A kink or a jump at the point: the branch's derivative, with no bound on its error.
    // Where a derivative was lost as well, the text may not depend on that branch at all.
    const bool exists = result.notes.Exists(order);
    const double error =
        (exists || result.notes.lost) ? detail::RoundingError(derivative) : kInfinity;
    const bool converged =
        !result.notes.lost && exists && std::isfinite(jet.Value()) && std::isfinite(derivative);
    return Estimate{derivative, error, 1, converged};
}

double Function::Gradient(const double* at, double* gradient) const {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    if (!engine_ || at == nullptr || gradient == nullptr)
        return nan;
    const Parts parts = EngineParts();
    detail::JetCompile* compile = detail::CompiledOnJets(
        parts.text, parts.names, parts.constants, parts.functions, parts.limits, parts.exact);
    if (compile == nullptr)
        return nan;
    const std::size_t n = parts.names.size();
    const std::vector<double> values(at, at + n);
    if (n == 0)
        return compile->Evaluate(values, 0).value.Value();
    // One evaluation per variable, each seeding its own, all under the call's one deadline;
    // the partials are written only once all have succeeded.
    std::vector<double> partials(n);
    double value = nan;
    for (std::size_t i = 0; i < n; ++i) {
        const detail::JetResult result = compile->Evaluate(values, i);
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

} // namespace Math
} // namespace Varnel

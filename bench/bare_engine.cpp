// SPDX-License-Identifier: MIT
// The bare-engine side of the benchmarks. The library's template header is included for
// two things only: the engine with the library's build settings (the patched engine,
// string range checks on) and the library's vector access check, part of what each
// library call costs. Everything else is written out here on the engine directly.
// The bare engine is a copy of its own, compiled in this unit, not the library's.
#define VARNEL_ENGINE_OWN_COPY
#include "bare_engine.h"

#include "ExpressionTemplates.h"

namespace Bare {

namespace {

using SymbolTable = exprtk::symbol_table<double>;
using Expression = exprtk::expression<double>;
using Parser = exprtk::parser<double>;

using Varnel::Math::detail::VectorAccessCheck;

// Expression, parser, (check,) compile; then produce the value from the compiled
// expression.
template <typename Produce>
double Run(const std::string& text, SymbolTable& table, Checks checks, Produce produce) {
    VectorAccessCheck check;
    Expression expression;
    expression.register_symbol_table(table);
    Parser parser;
    if (checks == Checks::None) {
        parser.compile(text, expression);
        return produce(expression);
    }
    parser.register_vector_access_runtime_check(check);
    parser.compile(text, expression);
    check.Arm();
    return produce(expression);
}

double Value(Expression& expression) {
    return expression.value();
}

} // namespace

double Open(const std::string& text, Checks checks) {
    SymbolTable table;
    table.add_constants();
    return Run(text, table, checks, Value);
}

double WithValue(const std::string& text, double value, const std::string& name, Checks checks) {
    SymbolTable table;
    table.add_constant(name, value);
    table.add_constants();
    return Run(text, table, checks, Value);
}

double WithMap(const std::string& text, const Map& variables, Checks checks) {
    SymbolTable table;
    for (const auto& entry : variables)
        table.add_constant(entry.first, entry.second);
    table.add_constants();
    return Run(text, table, checks, Value);
}

double Derivative(Order order, const std::string& text, double at, const std::string& name,
                  const Map& variables, Checks checks) {
    SymbolTable table;
    table.add_variable(name, at);
    for (const auto& entry : variables)
        table.add_constant(entry.first, entry.second);
    table.add_constants();
    // The engine's three procedures, chosen as the library chooses them.
    const auto procedure = static_cast<Varnel::Math::detail::Order>(order);
    return Run(text, table, checks, [&](Expression& expression) {
        return Varnel::Math::detail::Differentiate(expression, name, procedure);
    });
}

double Integrate(const std::string& text, const std::string& name, double lower, double upper,
                 const Map& variables, Checks checks) {
    double x = 0;
    SymbolTable table;
    table.add_variable(name, x);
    for (const auto& entry : variables)
        table.add_constant(entry.first, entry.second);
    table.add_constants();
    return Run(text, table, checks, [&](Expression& expression) {
        return exprtk::integrate(expression, name, lower, upper);
    });
}

bool Compute(const std::string& text, const double* values, std::size_t count, double& result,
             Checks checks) {
    static const std::string names[] = {"x", "y", "z"};
    VectorAccessCheck check;
    SymbolTable table;
    table.add_constants();
    for (std::size_t i = 0; i < count; ++i)
        table.add_constant(names[i], values[i]);
    Expression expression;
    expression.register_symbol_table(table);
    Parser parser;
    if (checks == Checks::Same)
        parser.register_vector_access_runtime_check(check);
    if (!parser.compile(text, expression))
        return false;
    check.Arm();
    result = expression.value();
    return true;
}

struct Compiled::State {
    double x = 0;
    VectorAccessCheck check;
    SymbolTable table;
    Expression expression;
};

Compiled::Compiled(const std::string& text) : state_(std::make_unique<State>()) {
    state_->table.add_variable("x", state_->x);
    state_->table.add_constants();
    state_->expression.register_symbol_table(state_->table);
    Parser parser;
    parser.register_vector_access_runtime_check(state_->check);
    parser.compile(text, state_->expression);
    state_->check.Arm();
}

Compiled::~Compiled() = default;

double Compiled::operator()(double x) {
    state_->x = x;
    return state_->expression.value();
}

} // namespace Bare

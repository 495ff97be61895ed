// SPDX-License-Identifier: MIT
// The library's operations written out directly on the exprtk engine, for the
// benchmarks to time next to the library's own calls.
//
// Each function takes the steps one library call takes, in the same order and on
// objects local to the call: a symbol table, the call's own names, the built-in
// constants, an expression, a parser, one compile and the evaluation (or the engine's
// derivative or integral procedure). With Checks::Same it also registers the vector
// access check, as every library call does; with Checks::None it is the engine alone. Both are
// built with the engine's string range checks, as the library is: one program holds one build of
// the engine.
#ifndef VARNEL_BENCH_BARE_ENGINE_H
#define VARNEL_BENCH_BARE_ENGINE_H

#include <cstddef>
#include <map>
#include <memory>
#include <string>

namespace Bare {

using Map = std::map<std::string, double>;

enum class Checks { Same, None };
enum class Order { First, Second, Third }; // as the library's, in the same order

// Execute(text), Execute(text, value, name) and Execute(text, variables).
double Open(const std::string& text, Checks checks);
double WithValue(const std::string& text, double value, const std::string& name, Checks checks);
double WithMap(const std::string& text, const Map& variables, Checks checks);

// The three derivatives and the integral, with name as the engine variable and the
// entries of variables as constants. Integrate expects lower <= upper.
double Derivative(Order order, const std::string& text, double at, const std::string& name,
                  const Map& variables, Checks checks);
double Integrate(const std::string& text, const std::string& name, double lower, double upper,
                 const Map& variables, Checks checks);

// Compute with the first count of x, y, z; false when the text fails.
bool Compute(const std::string& text, const double* values, std::size_t count, double& result,
             Checks checks);

// A text compiled once on the engine with x as its variable and the built-in constants,
// the vector access check registered: what Function keeps. The call sets x and evaluates,
// out of line, as a call through a library is.
class Compiled {
public:
    explicit Compiled(const std::string& text);
    ~Compiled();
    double operator()(double x);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The engine's Simpson procedure, the same arithmetic in the same order, on a native
// function: the floor for any integral of an expression text.
template <typename Function>
double Simpson(Function f, double r0, double r1, std::size_t intervals = 1000000) {
    if (r0 > r1)
        return 0;
    const double h = (r1 - r0) / (2.0 * static_cast<double>(intervals));
    double total = 0;
    for (std::size_t i = 0; i < intervals; ++i) {
        double x = r0 + 2.0 * static_cast<double>(i) * h;
        const double y0 = f(x);
        x += h;
        const double y1 = f(x);
        x += h;
        const double y2 = f(x);
        total += h * (y0 + 4.0 * y1 + y2) / 3.0;
    }
    return total;
}

} // namespace Bare

#endif

// SPDX-License-Identifier: MIT
// What a time limit costs. Without one, no check is compiled into the text's loops; with
// one, every loop iteration pays a counter and a branch, and every 1,024th a reading of
// the clock. TimeCheck/limited:0 and /limited:1 run the same loop-heavy text, compiled
// once, without and with a limit; CompileCheck does the same for one Execute of a short
// text, where the compile consults the clock before every expression it parses.
#include "Expression.h"
#include "Function.h"

#include <benchmark/benchmark.h>

namespace {

Varnel::Math::Limits Limit(bool limited) {
    Varnel::Math::Limits limits;
    if (limited)
        limits.seconds = 3600;
    return limits;
}

// Loops of 10,000 iterations: the cheapest body the engine has (one multiply-add), and a
// body that calls two functions, as formulas usually do.
const char* const kLoops[] = {
    "var s := 0; for (var i := 0; i < 10000; i += 1) { s += i * x }; s",
    "var s := 0; for (var i := 0; i < 10000; i += 1) { s += sin(i * x) * exp(-x) }; s",
};

void TimeCheck(benchmark::State& state) {
    Varnel::Math::Function f(kLoops[state.range(1)], {"x"}, {}, {}, Limit(state.range(0) != 0));
    for (auto _ : state)
        benchmark::DoNotOptimize(f(1.5));
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(TimeCheck)->ArgNames({"limited", "body"})->ArgsProduct({{0, 1}, {0, 1}});

void CompileCheck(benchmark::State& state) {
    Varnel::Math::Expression e;
    e.SetLimits(Limit(state.range(0) != 0));
    for (auto _ : state)
        benchmark::DoNotOptimize(e.Execute("x^3 - 2*x + sin(x) / 3", 0.5, "x"));
}
BENCHMARK(CompileCheck)->ArgName("limited")->Arg(0)->Arg(1);

} // namespace

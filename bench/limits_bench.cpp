// SPDX-License-Identifier: MIT
// What a limit costs. Without one, no check is compiled into the text's loops and no work
// is reported; with one, a call reads the coarse clock when it starts, every loop
// iteration compares it with the deadline, and vector and string work is reported in
// chunks. TimeCheck/limited:0 and /limited:1 run the same text, compiled once, without and
// with a generous limit, side by side; CompileCheck does the same for one Execute of a
// short text, where the compile consults the deadline before every expression it parses.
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

// A call with no loop, loops of about 10,000 iterations of every kind (the cheapest body
// the engine has, one multiply-add; a body that calls two functions, as formulas usually
// do; nested; while; repeat), and whole-vector and string work.
const char* const kTexts[] = {
    "x^2",
    "var s := 0; for (var i := 0; i < 10000; i += 1) { s += i * x }; s",
    "var s := 0; for (var i := 0; i < 10000; i += 1) { s += sin(i * x) * exp(-x) }; s",
    "var s := 0; for (var i := 0; i < 100; i += 1) { for (var j := 0; j < 100; j += 1) "
    "{ s += i * j * x } }; s",
    "var s := 0; var i := 0; while (i < 10000) { s += i * x; i += 1 }; s",
    "var s := 0; var i := 0; repeat s += i * x; i += 1 until (i >= 10000); s",
    "var v[10000] := [x]; var w[10000]; w := 2 * v + 1; sum(w)",
    "var s := 'abcdefghij'; var n := 0; for (var i := 0; i < 1000; i += 1) "
    "{ n += (s + 'k') like '*j?' }; n * x",
};

void TimeCheck(benchmark::State& state) {
    Varnel::Math::Function f(kTexts[state.range(1)], {"x"}, {}, {}, Limit(state.range(0) != 0));
    for (auto _ : state)
        benchmark::DoNotOptimize(f(1.5));
}
BENCHMARK(TimeCheck)
    ->ArgNames({"limited", "text"})
    ->ArgsProduct({{0, 1}, {0, 1, 2, 3, 4, 5, 6, 7}});

void CompileCheck(benchmark::State& state) {
    Varnel::Math::Expression e;
    e.SetLimits(Limit(state.range(0) != 0));
    for (auto _ : state)
        benchmark::DoNotOptimize(e.Execute("x^3 - 2*x + sin(x) / 3", 0.5, "x"));
}
BENCHMARK(CompileCheck)->ArgName("limited")->Arg(0)->Arg(1);

} // namespace

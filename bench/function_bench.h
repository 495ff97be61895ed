// The benchmarks of Function (function_bench.cpp), registered next to those of the
// Expression operations so that one run times both.
#ifndef VARNEL_BENCH_FUNCTION_BENCH_H
#define VARNEL_BENCH_FUNCTION_BENCH_H

void RegisterFunctionBenchmarks();

#endif

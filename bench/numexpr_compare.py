#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""numexpr (one thread) on the texts of function_bench.cpp's PerPoint group.

Times numexpr.evaluate over 1,000,000 points spread over [0, 2) as PerPoint spreads its
1,000, and prints the median time per point in ns over ROUNDS rounds, for the table beside
varnel_bench's PerPoint counters. The loop text has no numexpr form. Run with the system
python, which has Debian's python3-numexpr:

    /usr/bin/python3 bench/numexpr_compare.py [ROUNDS]
"""
import statistics
import sys
import time

import numexpr
import numpy

TEXTS = [
    ("square", "x**2"),
    ("mixed", "sin(x)*exp(-x/3)+sqrt(x+1)"),
    ("ten-functions",
     "sin(x)+cos(x)+tan(x)+exp(-x)+sqrt(x+1)+abs(x-1)+arctan(x)+sinh(x)+cosh(x)+tanh(x)"),
    ("polynomial-20", "+".join(["1"] + ["%d*x**%d" % (k + 1, k) if k > 1 else "2*x"
                                        for k in range(1, 21)])),
]

POINTS = 1_000_000


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 20
    numexpr.set_num_threads(1)
    x = 2.0 * numpy.arange(POINTS, dtype=numpy.float64) / POINTS
    out = numpy.empty_like(x)
    print("numexpr %s, 1 thread, %d points, median of %d rounds"
          % (numexpr.__version__, POINTS, rounds))
    for label, text in TEXTS:
        numexpr.evaluate(text, local_dict={"x": x}, out=out)  # compiles and caches
        times = []
        for _ in range(rounds):
            start = time.perf_counter()
            numexpr.evaluate(text, local_dict={"x": x}, out=out)
            times.append(time.perf_counter() - start)
        print("%-14s %8.2f ns/point" % (label, statistics.median(times) / POINTS * 1e9))


if __name__ == "__main__":
    main()

#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""numexpr (one thread) against Function::Evaluate on the texts of function_bench.cpp.

Both evaluate the same 1,000,000 points spread over [0, 2) into an array. Each round
times numexpr here (the median of five evaluations), then runs varnel_bench's
Array/<text> in a separate process straight after, and takes the ratio of the two; the
figures printed are medians over the rounds. The loop text has no numexpr form. Run with
the system python, which has Debian's python3-numexpr:

    /usr/bin/python3 bench/numexpr_compare.py [VARNEL_BENCH [ROUNDS]]

Without VARNEL_BENCH (build-bench/bench/varnel_bench) only numexpr is timed.
"""
import json
import statistics
import subprocess
import sys
import tempfile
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


def numexpr_ns(text, x, out):
    times = []
    for _ in range(5):
        start = time.perf_counter()
        numexpr.evaluate(text, local_dict={"x": x}, out=out)
        times.append(time.perf_counter() - start)
    return statistics.median(times) / POINTS * 1e9


def varnel_ns(bench, label):
    """Evaluate's and the tree's time per point, from one run of the Array benchmark."""
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        subprocess.run(
            [bench, "--benchmark_filter=^Array/%s/" % label, "--benchmark_min_time=0.3",
             "--benchmark_out=" + out.name, "--benchmark_out_format=json"],
            check=True, capture_output=True)
        run = json.load(out)["benchmarks"][0]
    if run.get("error_occurred"):
        sys.exit("varnel_bench: %s" % run.get("error_message"))
    return run["Evaluate_ns"], run["tree_ns"]


def main():
    bench = sys.argv[1] if len(sys.argv) > 1 else None
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else (7 if bench else 20)
    numexpr.set_num_threads(1)
    x = 2.0 * numpy.arange(POINTS, dtype=numpy.float64) / POINTS
    out = numpy.empty_like(x)
    print("numexpr %s, 1 thread, %d points, ns per point, medians of %d rounds"
          % (numexpr.__version__, POINTS, rounds))
    if bench:
        print("%-14s %9s %9s %9s %17s" % ("text", "numexpr", "Evaluate", "tree",
                                          "numexpr/Evaluate"))
    for label, text in TEXTS:
        numexpr.evaluate(text, local_dict={"x": x}, out=out)  # compiles and caches
        ours, theirs, tree, ratios = [], [], [], []
        for _ in range(rounds):
            theirs.append(numexpr_ns(text, x, out))
            if bench:
                evaluate, on_tree = varnel_ns(bench, label)
                ours.append(evaluate)
                tree.append(on_tree)
                ratios.append(theirs[-1] / evaluate)
        if bench:
            print("%-14s %9.2f %9.2f %9.2f %17.2f" % (
                label, statistics.median(theirs), statistics.median(ours),
                statistics.median(tree), statistics.median(ratios)))
        else:
            print("%-14s %9.2f" % (label, statistics.median(theirs)))


if __name__ == "__main__":
    main()

#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The Python package's costs, beside numexpr in the same process.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_bench.py [ROUNDS]

Prints, over ROUNDS (default 7): the least per-call cost (the machine being shared) of a
scalar call f(0.5) of a text that takes the fast path (run with the GIL held) and of one
with a loop (the GIL released, the SIGINT hook in place), and of evaluate of a cached text
on 10 points (and numexpr.evaluate of the same); medians of f(x, out=out) on 1,000,000
points spread over [0, 2) against numexpr.evaluate(text, local_dict, out=out) with one
thread, on the texts of bench/numexpr_compare.py (varnel with threads=1), and of one of them
with threads=None; and how long Ctrl-C takes to stop an endless call.
"""
import os
import signal
import statistics
import sys
import threading
import time
import timeit

import numexpr
import numpy

import varnel

# (label, varnel text, numexpr text)
TEXTS = [
    ("square", "x^2", "x**2"),
    ("mixed", "sin(x)*exp(-x/3)+sqrt(x+1)", "sin(x)*exp(-x/3)+sqrt(x+1)"),
    ("ten-functions",
     "sin(x)+cos(x)+tan(x)+exp(-x)+sqrt(x+1)+abs(x-1)+atan(x)+sinh(x)+cosh(x)+tanh(x)",
     "sin(x)+cos(x)+tan(x)+exp(-x)+sqrt(x+1)+abs(x-1)+arctan(x)+sinh(x)+cosh(x)+tanh(x)"),
    ("polynomial-20",
     "+".join(["1"] + ["%d*x^%d" % (k + 1, k) if k > 1 else "2*x" for k in range(1, 21)]),
     "+".join(["1"] + ["%d*x**%d" % (k + 1, k) if k > 1 else "2*x" for k in range(1, 21)])),
]
POINTS = 1_000_000


def per_call_ns(statement, number, rounds):
    timer = timeit.Timer(statement)
    return statistics.median(timer.timeit(number) / number * 1e9 for _ in range(rounds))


def least_per_call_ns(statement, number, rounds):
    return min(timeit.repeat(statement, number=number, repeat=rounds)) / number * 1e9


def interrupt_latency_ms(rounds):
    """From SIGINT to KeyboardInterrupt in an endless call, on the main thread."""
    f = varnel.Function("var i := 0; while (i < 1) { i += 0 }; i + x")
    latencies = []
    for _ in range(rounds):
        sent = []

        def send():
            sent.append(time.perf_counter())
            os.kill(os.getpid(), signal.SIGINT)

        timer = threading.Timer(0.05, send)
        timer.start()
        try:
            f(1.0)
        except KeyboardInterrupt:
            latencies.append((time.perf_counter() - sent[0]) * 1e3)
        timer.join()
    return statistics.median(latencies), max(latencies)


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 7
    numexpr.set_num_threads(1)
    print("varnel (fast path), numexpr %s with 1 thread; %d rounds"
          % (numexpr.__version__, rounds))

    f = varnel.Function("sin(x)*exp(-x/3)+sqrt(x+1)")
    ns = least_per_call_ns(lambda: f(0.5), 200_000, rounds)
    print("scalar call f(0.5), mixed text (least):             %8.0f ns" % ns)
    g = varnel.Function("var s := 0; for (var i := 0; i < 2; i += 1) { s += x }; s")
    ns = least_per_call_ns(lambda: g(0.5), 200_000, rounds)
    print("scalar call g(0.5), a text with a loop (least):     %8.0f ns" % ns)
    ns = least_per_call_ns(lambda: f.get("x"), 200_000, rounds)
    print("f.get('x') (the binding's own cost, no evaluation): %8.0f ns" % ns)

    x10 = numpy.linspace(0, 2, 10)
    text = "sin(x)*exp(-x/3)+sqrt(x+1)"
    local = {"x": x10}
    varnel.evaluate(text, local)
    numexpr.evaluate(text, local_dict=local)
    ours = least_per_call_ns(lambda: varnel.evaluate(text, local), 50_000, rounds)
    theirs = least_per_call_ns(lambda: numexpr.evaluate(text, local_dict=local), 50_000, rounds)
    print("evaluate, cached text, 10 points (least): varnel %8.0f ns, numexpr %8.0f ns"
          % (ours, theirs))

    x = 2.0 * numpy.arange(POINTS, dtype=numpy.float64) / POINTS
    out = numpy.empty_like(x)
    print("\n%-14s %12s %12s %10s   (ns per point, %d points, threads=1)"
          % ("text", "varnel f(x)", "numexpr", "ratio", POINTS))
    for label, ours_text, theirs_text in TEXTS:
        g = varnel.Function(ours_text)
        assert g.fast_path
        ours = per_call_ns(lambda: g(x, out=out, threads=1), 3, rounds) / POINTS
        theirs = per_call_ns(lambda: numexpr.evaluate(theirs_text, local_dict={"x": x},
                                                      out=out), 3, rounds) / POINTS
        print("%-14s %12.2f %12.2f %10.2f" % (label, ours, theirs, theirs / ours))

    g = varnel.Function(TEXTS[2][1])
    print("\n%-14s %12s %12s   (ns per point, %d points, threads=1 and threads=None)"
          % ("text", "1 thread", "default", POINTS))
    one = per_call_ns(lambda: g(x, out=out, threads=1), 3, rounds) / POINTS
    default = per_call_ns(lambda: g(x, out=out), 3, rounds) / POINTS
    print("%-14s %12.2f %12.2f" % (TEXTS[2][0], one, default))

    median, worst = interrupt_latency_ms(rounds)
    print("\nCtrl-C to KeyboardInterrupt in an endless call: median %.2f ms, worst %.2f ms"
          % (median, worst))


if __name__ == "__main__":
    main()

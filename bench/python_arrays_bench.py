#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Arrays through the Python package against numexpr, in the same process, and both in the
same dask map_blocks on a local cluster.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_arrays_bench.py [ROUNDS] [dask]

For each text, each size (1e6 and 1e7 points) and each thread count (1, and 4 or as many
as the machine has), a round times f(x, out=out, threads=n) and numexpr.evaluate(text,
local_dict, out=out) with numexpr.set_num_threads(n), side by side in a shuffled order, each
the best of three calls; the figure is numexpr's time over ours per round (above 1: ours is
faster), printed as the median and the range over ROUNDS rounds (default 5), with our
median time per point. With `dask`, it then times x.map_blocks(f).sum() over 1e8 points
persisted on a LocalCluster of four worker processes of one thread each, on 127.0.0.1,
against the same map_blocks of numexpr.evaluate, both on one thread per worker.
"""
import os
import random
import statistics
import sys
import time

import numexpr
import numpy

import varnel


def horner(degree):
    """1 + 2x + ... + (degree+1) x^degree in Horner form."""
    text = str(degree + 1)
    for k in range(degree, 0, -1):
        text = "(%s)*x+%d" % (text, k)
    return text


# (label, varnel text, numexpr text, names)
TEXTS = [
    ("square", "x^2", "x**2", ("x",)),
    ("mixed", "sin(x)*exp(-x/3)+sqrt(x+1)", "sin(x)*exp(-x/3)+sqrt(x+1)", ("x",)),
    ("ten-functions",
     "sin(x)+cos(x)+tan(x)+exp(-x)+sqrt(x+1)+abs(x-1)+atan(x)+sinh(x)+cosh(x)+tanh(x)",
     "sin(x)+cos(x)+tan(x)+exp(-x)+sqrt(x+1)+abs(x-1)+arctan(x)+sinh(x)+cosh(x)+tanh(x)",
     ("x",)),
    ("horner-20", horner(20), horner(20), ("x",)),
    ("sin(x)*cos(y)", "sin(x)*cos(y)", "sin(x)*cos(y)", ("x", "y")),
]


def best_of(call, times=3):
    best = float("inf")
    for _ in range(times):
        start = time.perf_counter()
        call()
        best = min(best, time.perf_counter() - start)
    return best


def compare(rounds, points, threads):
    rng = numpy.random.default_rng(1)
    arrays = {"x": rng.uniform(0, 2, points), "y": rng.uniform(-1, 1, points)}
    out = numpy.empty(points)
    numexpr.set_num_threads(threads)
    for label, ours, theirs, names in TEXTS:
        f = varnel.Function(ours, names)
        values = [arrays[n] for n in names]
        local = {n: arrays[n] for n in names}
        ratios, times = [], []
        for _ in range(rounds):
            runs = [("ours", lambda: f(*values, out=out, threads=threads)),
                    ("numexpr", lambda: numexpr.evaluate(theirs, local_dict=local, out=out))]
            random.shuffle(runs)
            t = {name: best_of(run) for name, run in runs}
            ratios.append(t["numexpr"] / t["ours"])
            times.append(t["ours"])
        print("%-14s %8.0e points %2d threads: numexpr/ours %5.2f (%4.2f to %4.2f), ours %6.2f ns a point"
              % (label, points, threads, statistics.median(ratios), min(ratios), max(ratios),
                 statistics.median(times) / points * 1e9), flush=True)


def numexpr_block(block):
    return numexpr.evaluate("sin(x)*exp(-x/3)+sqrt(x+1)", local_dict={"x": block})


def one_numexpr_thread():
    numexpr.set_num_threads(1)


def dask_compare(rounds):
    import dask.array
    from dask.distributed import Client, LocalCluster, wait

    with LocalCluster(n_workers=4, threads_per_worker=1, processes=True, host="127.0.0.1",
                      dashboard_address=None) as cluster, Client(cluster) as client:
        client.run(one_numexpr_thread)
        x = dask.array.random.RandomState(1).uniform(0, 2, size=100_000_000,
                                                      chunks=10_000_000).persist()
        wait(x)
        f = varnel.Function("sin(x)*exp(-x/3)+sqrt(x+1)")

        def ours(block):
            return f(block, threads=1)

        # A new name for every graph, so that the cluster never hands back a result it
        # still holds from an earlier run.
        names = iter(range(10**9))

        def run(function):
            name = "%s-%d" % (function.__name__, next(names))
            return x.map_blocks(function, dtype=float, name=name).sum().compute()

        runs = {"ours": lambda: run(ours), "numexpr": lambda: run(numexpr_block)}
        sums = {name: run() for name, run in runs.items()}  # warm the workers
        assert abs(sums["ours"] - sums["numexpr"]) <= 1e-9 * abs(sums["numexpr"]), sums
        ratios, times = [], []
        for _ in range(rounds):
            order = list(runs)
            random.shuffle(order)
            t = {name: best_of(runs[name], 1) for name in order}
            ratios.append(t["numexpr"] / t["ours"])
            times.append(t["ours"])
        print("dask map_blocks, 1e8 points, 4 workers of 1 thread: numexpr/ours %4.2f "
              "(%4.2f to %4.2f), ours %.3f s" % (statistics.median(ratios), min(ratios),
                                                 max(ratios), statistics.median(times)))


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 and sys.argv[1].isdigit() else 5
    many = min(4, len(os.sched_getaffinity(0)))
    print("varnel against numexpr %s, numpy %s; %d processors; medians of %d rounds"
          % (numexpr.__version__, numpy.__version__, len(os.sched_getaffinity(0)), rounds))
    for points in (1_000_000, 10_000_000):
        for threads in sorted({1, many}):
            compare(rounds, points, threads)
    if "dask" in sys.argv[1:]:
        dask_compare(rounds)


if __name__ == "__main__":
    main()

# SPDX-License-Identifier: MIT
# Arrays over several variables in one call of the library, and that call on several
# threads: the same bits as point calls and as one thread, broadcasting as NumPy does, and
# the time limit and Ctrl-C over a call that runs on several threads.
import os
import signal
import threading
import time

import numpy
import pytest

import varnel
from conftest import same_bits

# Texts on the fast path (shared out over threads) and one with a loop (the calling
# thread alone); each of x and y.
TEXTS = [
    "sin(x) * exp(-x / 3) + sqrt(x + 1) - y",
    "if (x < 1) x^3 - 2 * x * y; else log(x) / (y + 2)",
    "x / y + abs(x - 1) * (y > 0.5 ? 1 : -1)",
    "var s := 0; for (var i := 0; i < 3; i += 1) { s += x * i }; s + y",
]


def points(count):
    # values over [-1, 3) in an order that is not monotonic, NaN and infinities among them
    x = numpy.sin(numpy.arange(count) * 0.7) * 2 + 1
    x[::997] = numpy.nan
    x[1::1999] = numpy.inf
    return x


@pytest.mark.parametrize("text", TEXTS)
@pytest.mark.parametrize("count", [100_000, 1_000_000])
def test_threads_give_the_bits_of_one_thread(text, count):
    f = varnel.Function(text, ("x", "y"))
    x = points(count)
    y = x[::-1].copy()
    one = f(x, y, threads=1)
    for threads in (2, 4, None):
        assert same_bits(f(x, y, threads=threads), one), threads
    # and of point calls, at a sample of the points
    for i in range(0, count, count // 97):
        assert same_bits(one[i], f(float(x[i]), float(y[i]))), i


def test_threads_are_used():
    if len(os.sched_getaffinity(0)) < 4:
        pytest.skip("fewer than 4 processors")
    f = varnel.Function("+".join("sin(x + %d) * exp(-x / %d)" % (k, k + 1) for k in range(20)))
    x = points(1_000_000)
    f(x, threads=4)
    wall, cpu = time.perf_counter(), time.process_time()
    f(x, threads=4)
    wall, cpu = time.perf_counter() - wall, time.process_time() - cpu
    # four threads busy through most of the call: far more processor time than wall time
    assert cpu > 1.5 * wall


def test_two_arrays_broadcast_as_point_calls():
    f = varnel.Function("sin(x) * cos(y)", ("x", "y"))
    x = points(60)
    y = numpy.linspace(-3, 3, 45)
    grid = f(x[:, None], y[None, :])
    assert grid.shape == (60, 45)
    assert same_bits(grid, [[f(float(a), float(b)) for b in y] for a in x])
    # a scalar beside an array, in either place
    assert same_bits(f(0.5, y), [f(0.5, float(b)) for b in y])
    assert same_bits(f(x, 0.25), [f(float(a), 0.25) for a in x])
    # strided, Fortran-ordered and integer arrays are read as their values (unaligned
    # ones: test_function.py)
    fortran = numpy.asfortranarray(numpy.outer(x[:6], y[:5]))
    assert same_bits(f(fortran, y[::9]), [[f(float(fortran[i, j]), float(y[::9][j]))
                                           for j in range(5)] for i in range(6)])
    assert same_bits(f(numpy.arange(5), y[:5]), [f(float(a), float(b))
                                                 for a, b in zip(range(5), y[:5])])


def test_a_scalar_before_an_array_and_after_it():
    # the scalar before the last array is a column of its own, the one after it is set
    f = varnel.Function("x * 100 + y * 10 + z", ("x", "y", "z"))
    z = numpy.arange(4.0)
    assert same_bits(f(1.0, 2.0, z), 120 + z)
    assert same_bits(f(1.0, z, 3.0), 103 + 10 * z)
    assert same_bits(f(z[:, None], 5.0, z), z[:, None] * 100 + 50 + z)
    # the variables then hold the last point's values, as after the point calls
    assert (f.get("x"), f.get("y"), f.get("z")) == (3.0, 5.0, 3.0)
    # no values at all, into out: every point at the values the variables hold
    out = numpy.empty(3)
    g = varnel.Function("x * 2")
    g.set("x", 4)
    assert same_bits(g(out=out), [8.0] * 3)


def heavy_call(seconds_alone):
    """A Function and an array that take about seconds_alone on 4 threads (more on a slower
    or busier machine), measured on a sample."""
    f = varnel.Function("+".join("sin(x + %d) * exp(-x / %d)" % (k, k + 1) for k in range(400)))
    sample = points(20_000)
    start = time.perf_counter()
    f(sample, threads=1)
    per_point = (time.perf_counter() - start) / sample.size
    count = int(min(4_000_000, seconds_alone * 4 / per_point))
    return f, points(count)


def test_the_time_limit_ends_a_call_on_several_threads():
    f, x = heavy_call(10.0)
    limited = varnel.Function(f.text, seconds=0.2)
    start = time.monotonic()
    with pytest.raises(TimeoutError, match="time limit of 0.2 s exceeded"):
        limited(x, threads=4)
    assert time.monotonic() - start < 3.0
    with pytest.raises(TimeoutError):
        limited(x)  # threads=None
    # the Function answers again
    assert same_bits(limited(x[:10]), f(x[:10]))


def test_ctrl_c_ends_a_call_on_several_threads():
    f, x = heavy_call(10.0)
    for threads in (4, None):
        timer = threading.Timer(0.2, os.kill, (os.getpid(), signal.SIGINT))
        timer.start()
        start = time.monotonic()
        try:
            with pytest.raises(KeyboardInterrupt):
                f(x, threads=threads)
        finally:
            timer.cancel()
        assert time.monotonic() - start < 3.0
    assert same_bits(f(x[:10]), f(x[:10], threads=1))


def test_a_text_that_assigns_a_variable_gives_the_point_calls():
    # on the engine's tree every value is given at every point, scalars too, as the point
    # calls give them: the text's own assignment to y does not carry to the next point
    f = varnel.Function("y := y + x; y * 10", ("x", "y"))
    x = numpy.arange(5.0)
    got = f(x, 1.0)
    assert same_bits(got, [f(float(v), 1.0) for v in x])
    assert same_bits(got, (x + 1) * 10)

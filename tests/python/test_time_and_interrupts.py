# SPDX-License-Identifier: MIT
# Time limits, Ctrl-C and the GIL: every path that runs a text ends on the limit with
# TimeoutError and on SIGINT with KeyboardInterrupt, and lets other threads run meanwhile.
import math
import os
import signal
import threading
import time

import numpy
import pytest

import varnel

ENDLESS = "var i := 0; while (i < 1) { i += 0 }; i + x"
ENDLESS_TWO = "var i := 0; while (i < 1) { i += 0 }; i + x + y"
LIMIT = 0.2

# Calls that never end but for the limit or a cancellation: scalar, the one-column path,
# the point path, a calculus operation, the compile of a Calculator line's function.
CALLS = [
    ("scalar", lambda s: varnel.Function(ENDLESS, seconds=s), lambda f: f(1.0)),
    ("column", lambda s: varnel.Function(ENDLESS, seconds=s), lambda f: f(numpy.ones(5))),
    ("points", lambda s: varnel.Function(ENDLESS_TWO, ("x", "y"), seconds=s),
     lambda f: f(numpy.ones(3), numpy.ones((2, 1)))),
    ("integral", lambda s: varnel.Function(ENDLESS, seconds=s),
     lambda f: f.integrate_adaptive(0, 1)),
    ("derivative", lambda s: varnel.Function(ENDLESS, seconds=s), lambda f: f.derivative(1)),
    ("calculator", lambda s: varnel.Calculator(seconds=s), lambda c: c.run(ENDLESS.replace(
        "x", "1"))),
]


@pytest.mark.parametrize("label,make,call", CALLS, ids=[c[0] for c in CALLS])
def test_the_time_limit_raises_timeout_error(label, make, call):
    target = make(LIMIT)
    start = time.monotonic()
    with pytest.raises(TimeoutError, match="time limit of 0.2 s exceeded"):
        call(target)
    elapsed = time.monotonic() - start
    assert LIMIT * 0.5 < elapsed < 3.0


def test_a_nan_of_the_text_is_no_time_out():
    f = varnel.Function("x / 0 * 0", seconds=LIMIT)
    assert math.isnan(f(1.0))
    assert numpy.isnan(f(numpy.ones(4))).all()
    assert numpy.isnan(f(numpy.ones(4)[::2])).all()


def interrupt_after(seconds):
    timer = threading.Timer(seconds, os.kill, (os.getpid(), signal.SIGINT))
    timer.start()
    return timer


@pytest.mark.parametrize("label,make,call", CALLS, ids=[c[0] for c in CALLS])
def test_ctrl_c_raises_keyboard_interrupt(label, make, call):
    target = make(0)  # no time limit: only the interrupt ends the call
    before = signal.getsignal(signal.SIGINT)
    timer = interrupt_after(0.2)
    start = time.monotonic()
    try:
        with pytest.raises(KeyboardInterrupt):
            call(target)
    finally:
        timer.cancel()
    assert time.monotonic() - start < 3.0
    # Python's own handling of SIGINT is back
    assert signal.getsignal(signal.SIGINT) is before
    with pytest.raises(KeyboardInterrupt):
        os.kill(os.getpid(), signal.SIGINT)
        time.sleep(3)
    # and the object answers again
    if label == "calculator":
        assert target.run("1 + 1") == 2.0
    else:
        assert varnel.Function("x + 1")(1.0) == 2.0


def test_ctrl_c_goes_to_the_handler_the_program_set():
    seen = []
    previous = signal.signal(signal.SIGINT, lambda number, frame: seen.append(number))
    try:
        f = varnel.Function(ENDLESS)
        timer = interrupt_after(0.2)
        start = time.monotonic()
        value = f(1.0)  # the handler does not raise: the cancelled call gives NaN
        timer.cancel()
        assert math.isnan(value)
        assert seen == [signal.SIGINT]
        assert time.monotonic() - start < 3.0
    finally:
        signal.signal(signal.SIGINT, previous)


def test_keyboard_interrupt_inside_a_user_function_stops_the_call():
    calls = []

    def stop(v):
        calls.append(v)
        if len(calls) == 3:
            raise KeyboardInterrupt
        return v

    f = varnel.Function("stop(x)", functions={"stop": stop})
    with pytest.raises(KeyboardInterrupt):
        f(numpy.arange(1000.0))
    assert len(calls) == 3
    assert f(2.0) == 2.0


def test_other_threads_run_while_a_call_evaluates():
    f = varnel.Function(ENDLESS, seconds=1.0)
    failures = []

    def work():
        try:
            f(1.0)
        except TimeoutError:
            pass
        except BaseException as error:  # reported below
            failures.append(error)

    worker = threading.Thread(target=work)
    count = 0
    worker.start()
    while worker.is_alive():
        count += 1
    worker.join()
    assert not failures
    # with the GIL held through the call this thread would have had no turn for a second
    assert count > 10000


def test_calls_from_several_threads_on_one_function_wait_for_each_other():
    f = varnel.Function("var s := 0; for (var i := 0; i < 50; i += 1) { s += x * i }; s + y",
                        ("x", "y"))
    x = numpy.linspace(0, 1, 2001)
    expected = {k: f(x, float(k)) for k in range(8)}
    results = {}

    def work(k):
        for _ in range(5):
            got = f(x, float(k))
            if not numpy.array_equal(got, expected[k]):
                results[k] = got
                return
        results[k] = None

    threads = [threading.Thread(target=work, args=(k,)) for k in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == {k: None for k in range(8)}


def test_short_calls_wait_for_a_long_call_on_the_same_function():
    # Scalar and small-array calls of a loop-free text run with the GIL held; one made while
    # another thread evaluates a large array on the same Function (with the GIL released)
    # must wait for it rather than change y under it.
    f = varnel.Function("x * y + 1", ("x", "y"))
    x = numpy.linspace(0, 1, 2_000_000)
    expected = x * 2 + 1
    small = numpy.arange(8.0)
    wrong = []

    def long_calls():
        for _ in range(5):
            got = f(x, 2.0)
            if not numpy.array_equal(got, expected):
                wrong.append("array")

    worker = threading.Thread(target=long_calls)
    worker.start()
    calls = 0
    while worker.is_alive():
        calls += 1
        if f(0.5, 3.0) != 2.5 or not numpy.array_equal(f(small, -1.0), 1 - small):
            wrong.append("scalar")
    worker.join()
    assert calls > 0 and not wrong


def test_ctrl_c_between_short_calls_raises_keyboard_interrupt():
    f = varnel.Function("sin(x) * 2")
    before = signal.getsignal(signal.SIGINT)
    timer = interrupt_after(0.2)
    start = time.monotonic()
    try:
        with pytest.raises(KeyboardInterrupt):
            while time.monotonic() - start < 3.0:
                f(0.5)
                f(numpy.ones(4))
    finally:
        timer.cancel()
    assert time.monotonic() - start < 3.0
    assert signal.getsignal(signal.SIGINT) is before


def test_ctrl_c_stops_a_call_after_the_program_sets_the_same_handler_again():
    f = varnel.Function(ENDLESS, seconds=5.0)  # the limit only ends a failing test
    varnel.Function("x")(numpy.ones(3))  # a call that puts the hook in place
    # Python's own handler again, the same object: Python's C handler replaces the hook
    signal.signal(signal.SIGINT, signal.getsignal(signal.SIGINT))
    timer = interrupt_after(0.2)
    start = time.monotonic()
    try:
        with pytest.raises(KeyboardInterrupt):
            f(1.0)
    finally:
        timer.cancel()
    assert time.monotonic() - start < 3.0

# SPDX-License-Identifier: MIT
# varnel.Calculator: a session's lines through run and compute, and how failures are raised.
import math

import pytest

import varnel

SESSION = [
    # (line, what run gives)
    ("a := 3", None),
    ("sq(t) := t * t", None),
    ("", None),
    ("// a comment", None),
    ("sq(a) + 1", 10.0),
    ("ans / 2", 5.0),
    ("integrate('sq(x)', 'x', 0, a)", 9.0),
    ("var s := 'ab'; s[]", 2.0),
    ("fact(5)", 120.0),
]


def test_a_session():
    c = varnel.Calculator()
    for line, expected in SESSION:
        value = c.run(line)
        if expected is None:
            assert value is None, line
        else:
            assert value == pytest.approx(expected, rel=1e-12), line
    assert c.answer == 120.0


def test_compute_keeps_no_definitions_and_leaves_ans():
    c = varnel.Calculator()
    c.run("b := 2")
    assert c.run("b * 4") == 8.0
    assert c.compute("var local := 5; local * b") == 10.0
    assert c.answer == 8.0
    with pytest.raises(varnel.CompileError):
        c.compute("local")


def test_failures_raise_and_change_nothing():
    c = varnel.Calculator()
    c.run("k := 7")
    with pytest.raises(varnel.CompileError) as caught:
        c.run("k +")
    assert caught.value.position > 0
    assert "(at position %d)" % caught.value.position in str(caught.value)
    with pytest.raises(ValueError) as caught:
        c.run("solve('x^2 + 1', 'x', -1, 1)")  # no sign change: fails while evaluating
    assert not isinstance(caught.value, varnel.CompileError)
    with pytest.raises(ValueError):
        c.run("fact(100)")
    assert c.run("k") == 7.0


def test_calculator_limits():
    c = varnel.Calculator(max_text_length=10)
    assert c.run("1 + 2") == 3.0
    with pytest.raises(ValueError, match="exceeds the limit of 10 bytes"):
        c.run("1 + 2 + 3 + 4 + 5")
    v = varnel.Calculator(max_vector_size=10)
    with pytest.raises(ValueError):
        v.run("var w[20]; w[0]")
    assert math.isfinite(v.run("var u[5] := {1}; u[0]"))

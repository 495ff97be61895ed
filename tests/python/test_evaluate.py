# SPDX-License-Identifier: MIT
# varnel.evaluate: names from local_dict or the caller's scope, the cache of compiled texts,
# and the module's names_in and diagnose.
import math

import numpy
import pytest

import varnel
from conftest import same_bits

ALPHA = 10.0  # a global that evaluate finds from the caller's scope


def test_names_from_local_dict():
    x = numpy.linspace(-2, 2, 9)
    result = varnel.evaluate("2 * x^2 + y", {"x": x, "y": 1})
    assert same_bits(result, varnel.Function("2 * x^2 + y", ("x", "y"))(x, 1))
    assert varnel.evaluate("a * b", {"a": 3, "b": 4.5}) == 13.5
    out = numpy.empty(9)
    assert varnel.evaluate("x + 1", {"x": x}, out=out, threads=2) is out
    assert same_bits(out, x + 1)


def test_names_from_the_callers_locals_then_globals():
    beta = numpy.array([1.0, 2.0])
    assert same_bits(varnel.evaluate("alpha * beta"), [10.0, 20.0])

    def inner():
        ALPHA = 3.0  # noqa: F841 - the local hides the global
        return varnel.evaluate("alpha + 1")

    assert inner() == 4.0
    # local_dict replaces the scope entirely
    with pytest.raises(NameError):
        varnel.evaluate("alpha * beta", {"alpha": 1})


def test_names_in_another_letter_case():
    Width = 4.0  # noqa: N806
    assert varnel.evaluate("WIDTH * 2") == 8.0
    assert varnel.evaluate("width * Q", {"Width": 2.0, "q": 5}) == 10.0
    del Width


def test_a_text_without_names():
    assert varnel.evaluate("pi * 2") == math.pi * 2
    out = numpy.empty(3)
    varnel.evaluate("1 / 4", out=out)
    assert same_bits(out, [0.25] * 3)


def test_compiled_texts_are_cached(monkeypatch):
    text = "x * 3 + cached_test_name"
    looked_up = []
    real = varnel.names_in
    monkeypatch.setattr(varnel, "names_in", lambda t: looked_up.append(t) or real(t))
    first = varnel.evaluate(text, {"x": 1, "cached_test_name": 2})
    second = varnel.evaluate(text, {"x": numpy.array([2.0]), "cached_test_name": 0})
    assert first == 5.0 and same_bits(second, [6.0])
    assert looked_up == [text]
    function, names = varnel._cache[text]
    assert names == ["cached_test_name", "x"]
    assert function.names == ("cached_test_name", "x")


def test_the_cache_stays_bounded():
    for k in range(varnel._CACHE_SIZE + 10):
        assert varnel.evaluate("%d + z" % k, {"z": 1}) == k + 1
    assert len(varnel._cache) <= varnel._CACHE_SIZE


def test_evaluate_errors():
    with pytest.raises(varnel.CompileError):
        varnel.evaluate("1 +")
    with pytest.raises(NameError):
        varnel.evaluate("undefined_name_here + 1")
    with pytest.raises(TypeError):
        varnel.evaluate("x + 1", {"x": 1j})


def test_names_in_and_diagnose():
    assert varnel.names_in("y * X + pi + sin(z)") == ["x", "y", "z"]
    assert varnel.names_in("var a := 2; a * b") == ["b"]
    assert varnel.names_in("1 + 2") == []
    with pytest.raises(varnel.CompileError) as caught:
        varnel.names_in("x + (")
    assert caught.value.position > 0
    assert varnel.diagnose("1 + 2") == ""
    reason = varnel.diagnose("1 +")
    assert reason.startswith("ERR") and "(at position" in reason

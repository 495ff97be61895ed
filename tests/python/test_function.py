# SPDX-License-Identifier: MIT
# varnel.Function: values on every path, broadcasting, out, state, calculus, user functions
# and errors.
import copy
import math
import pickle
import subprocess

import numpy
import pytest

import varnel
from conftest import program_environment, same_bits

INF = math.inf
NAN = math.nan
POINTS = [0.0, -0.0, 0.5, -1.25, 1e-300, -7e-310, 3e10, 1e308, INF, -INF, NAN]

# Texts of one variable: fast-path ones and ones that run on the tree.
ONE_VARIABLE = [
    ("sin(x) * exp(-x / a)", {"a": 3}, True),
    ("x^3 - 2*x + 1/x", None, True),
    ("if (x < 0) -x; else sqrt(x) + log(x)", None, True),
    ("x * -(0/0) + hypot(x, 2) - atan2(x, -1)", None, True),
    ("var s := 0; for (var i := 0; i < 3; i += 1) { s += x * i + k }; s", {"k": 0.25}, False),
    ("var v[3] := {x, 2 * x, 3}; v[1] + sum(v)", None, False),
]


@pytest.mark.parametrize("text,constants,fast", ONE_VARIABLE)
def test_scalar_array_and_copies_give_the_same_bits(text, constants, fast):
    f = varnel.Function(text, ("x",), constants)
    assert f.fast_path is fast
    scalars = [f(p) for p in POINTS]
    assert all(type(v) is float for v in scalars)
    x = numpy.array(POINTS)
    array = f(x)
    assert isinstance(array, numpy.ndarray) and array.dtype == numpy.float64
    assert array.shape == x.shape
    assert same_bits(array, scalars)
    assert same_bits(f(POINTS), scalars)  # an array-like
    assert same_bits(f(x.reshape(1, -1, 1)), numpy.reshape(scalars, (1, -1, 1)))
    assert same_bits(f(x[::-2]), scalars[::-2])  # strided
    for other in (pickle.loads(pickle.dumps(f)), copy.copy(f), copy.deepcopy(f)):
        assert other is not f
        assert (other.text, other.names, other.constants) == (f.text, f.names, f.constants)
        assert same_bits(other(x), scalars)
        assert same_bits([other(p) for p in POINTS], scalars)


def test_values_match_the_program(calc_program):
    """The point calls give what varnel-calc prints (the shortest text that reads back) for
    the same text after x and the constants are declared in it."""
    readable = [p for p in POINTS if math.isfinite(p) and (p == 0 or abs(p) >= 1e-308)]
    for text, constants, _ in ONE_VARIABLE:
        f = varnel.Function(text, ("x",), constants)
        printed = []
        for p in readable:
            declared = ["var %s := %r" % item for item in (constants or {}).items()]
            line = "; ".join(declared + ["var x := %r" % p, text])
            run = subprocess.run([calc_program, "--shortest", "--", line],
                                 capture_output=True, text=True, timeout=60, check=True,
                                 env=program_environment())
            printed.append(float(run.stdout))
        assert same_bits([f(p) for p in readable], printed), text
        assert same_bits(f(numpy.array(readable)), printed), text


def hypot_k(x, y, k):
    return k * math.hypot(x, y)


BROADCASTS = [
    # (x, y): every pair the library sees point by point, in NumPy's broadcast shape
    (numpy.array([3.0, 6.0, -0.0]), 4.0),
    (3.0, numpy.array([4.0, 8.0])),
    (numpy.array([[1.0], [2.0], [3.0]]), numpy.array([0.5, 1.5, -2.0, 7.0])),
    ([1, 2, 3], numpy.float32(2.5)),
    (numpy.arange(6.0).reshape(2, 3), numpy.array([[1.0], [-1.0]])),
    (numpy.array(2.0), numpy.array([1.0, NAN])),
    (True, numpy.array([1, 2], dtype=numpy.int64)),
    (numpy.empty((0, 3)), 1.0),
]


@pytest.mark.parametrize("x,y", BROADCASTS)
def test_broadcasting_matches_point_calls(x, y):
    g = varnel.Function("k * hypot(x, y)", ("x", "y", "k"))
    g.set("k", 2)
    result = g(x, y)
    bx, by = numpy.broadcast_arrays(numpy.asarray(x, float), numpy.asarray(y, float))
    expected = numpy.array([g(float(a), float(b)) for a, b in zip(bx.ravel(), by.ravel())])
    assert isinstance(result, numpy.ndarray)
    assert result.shape == bx.shape
    assert same_bits(result.ravel(), expected)
    assert same_bits(expected, [hypot_k(a, b, 2) for a, b in zip(bx.ravel(), by.ravel())])


def test_shapes_that_do_not_broadcast():
    g = varnel.Function("x + y", ("x", "y"))
    with pytest.raises(ValueError):
        g(numpy.ones(3), numpy.ones(4))


def test_zero_dimensional_values_give_a_float():
    g = varnel.Function("x * y", ("x", "y"))
    assert g(numpy.float64(3), numpy.array(2.0)) == 6.0
    assert type(g(numpy.float32(1.5), 2)) is float


def test_out_is_written_and_returned():
    f = varnel.Function("x^2 + y", ("x", "y"))
    x = numpy.linspace(-1, 1, 7)
    expected = f(x, 0.5)
    for out in (numpy.empty(7), numpy.empty(14)[::2]):  # contiguous and strided
        out[:] = -1
        assert f(x, 0.5, out=out) is out
        assert same_bits(out, expected)
    # through the point path (the array is not the first argument) too
    out = numpy.empty(7)
    assert f(0.5, x, out=out) is out
    assert same_bits(out, [f(0.5, v) for v in x])
    # out broadcasts the arguments to its shape
    out = numpy.empty((2, 7))
    f(x, 0.5, out=out)
    assert same_bits(out, numpy.vstack([expected, expected]))
    # scalars only, into an array
    out = numpy.empty(3)
    f(2.0, 1.0, out=out)
    assert same_bits(out, [5.0, 5.0, 5.0])


def unaligned(values):
    """The values in a float64 array whose data starts one byte past an 8-byte boundary."""
    values = numpy.asarray(values, dtype=numpy.float64)
    buffer = bytearray(values.nbytes + 1)
    array = numpy.frombuffer(buffer, dtype=numpy.float64, count=values.size, offset=1)
    array[:] = values
    assert array.ctypes.data % 8 != 0
    return array


def test_arrays_whose_data_is_not_aligned():
    f = varnel.Function("x^2 + y", ("x", "y"))
    x = numpy.linspace(-1, 1, 9)
    expected = f(x, 0.25)
    assert same_bits(f(unaligned(x), 0.25), expected)
    assert same_bits(f(0.25, unaligned(x)), [f(0.25, v) for v in x])
    out = unaligned(numpy.zeros(9))
    assert f(x, 0.25, out=out) is out
    assert same_bits(out, expected)
    value, gradient = f.gradient(unaligned([2.0, 3.0]))
    assert value == 7.0 and same_bits(gradient, [4.0, 1.0])


def test_out_that_shares_memory_with_an_argument():
    f = varnel.Function("x + 1")
    x = numpy.arange(6.0)
    f(x, out=x)
    assert same_bits(x, numpy.arange(6.0) + 1)
    # shifted by one element: NumPy's meaning (as if the argument were read first), not a
    # chain of each point on the one before
    y = numpy.arange(6.0)
    f(y[:-1], out=y[1:])
    assert same_bits(y, [0, 1, 2, 3, 4, 5])


@pytest.mark.parametrize("out,error", [
    (numpy.empty(5, dtype=numpy.float32), TypeError),
    ([0.0, 0.0, 0.0], TypeError),
    (numpy.empty(4), ValueError),
    (numpy.empty((3, 2)), ValueError),
])
def test_out_refused(out, error):
    f = varnel.Function("x")
    with pytest.raises(error):
        f(numpy.ones(3), out=out)


def test_read_only_out_is_refused():
    out = numpy.empty(3)
    out.setflags(write=False)
    with pytest.raises(ValueError):
        varnel.Function("x")(numpy.ones(3), out=out)


def test_threads_are_accepted_and_checked():
    f = varnel.Function("x / 3")
    x = numpy.linspace(0, 1, 11)
    assert same_bits(f(x, threads=4), f(x))
    assert same_bits(f(x, threads=None), f(x))
    with pytest.raises(ValueError):
        f(x, threads=0)
    with pytest.raises(TypeError):
        f(x, threads="2")
    with pytest.raises(TypeError):
        f(x, colour=1)


def test_state_properties_set_and_get():
    g = varnel.Function("K * x + Y", ["x", "y", "k"], {"c": 2.5})
    assert g.text == "K * x + Y"
    assert g.names == ("x", "y", "k")
    assert g.constants == {"c": 2.5}
    assert g.functions is None
    assert g.limits == {"seconds": 0.0, "max_text_length": 0, "max_vector_size": 0,
                        "max_string_length": 0}
    g.set("K", 3)  # letter case ignored
    assert g.get("k") == 3.0
    # the variables keep their values between calls; fewer values set the first ones
    assert g(1, 10) == 13.0
    assert g(2) == 16.0
    assert g.get("y") == 10.0
    with pytest.raises(KeyError):
        g.set("z", 1)
    with pytest.raises(KeyError):
        g.get("c")
    # a copy starts from the values the variables hold
    for other in (copy.copy(g), pickle.loads(pickle.dumps(g))):
        assert (other.get("x"), other.get("y"), other.get("k")) == (2.0, 10.0, 3.0)
        other.set("k", 0)
        assert g.get("k") == 3.0


def test_a_single_name_and_no_names():
    assert varnel.Function("2 * t", "t")(4) == 8.0
    f = varnel.Function("pi * 2", ())
    assert f.names == ()
    assert f() == math.pi * 2
    with pytest.raises(TypeError):
        f(1.0)


def test_a_function_made_by_new_alone_refuses_a_call():
    # Function.__new__ without __init__ holds no C++ object: the call, which goes through
    # the type's own call slot, says so instead of reading that object.
    f = varnel.Function.__new__(varnel.Function)
    with pytest.raises(TypeError, match="not initialised"):
        f(1.0)


CALCULUS = [
    # (text, method, arguments, expected, tolerance)
    ("sin(x)", "derivative", (0.5,), math.cos(0.5), 1e-7),
    ("sin(x)", "derivative_second", (0.5,), -math.sin(0.5), 1e-4),
    ("sin(x)", "derivative_third", (0.5,), -math.cos(0.5), 1e-3),
    ("x^2", "integrate", (0, 3), 9.0, 1e-9),
    ("x^2", "integrate", (3, 0), -9.0, 1e-9),
]

ESTIMATES = [
    ("exp(-x^2)", "integrate_adaptive", (-INF, INF), math.sqrt(math.pi), 1e-9),
    ("x^3", "derivative_adaptive", (2.0,), 12.0, 1e-6),
    ("x^3", "derivative_adaptive", (2.0, 2), 12.0, 1e-5),
    ("x^3", "derivative_exact", (2.0,), 12.0, 1e-13),
    ("x^3", "derivative_exact", (2.0, 3), 6.0, 1e-13),
    ("x^2 - 2", "root", (0, 2), math.sqrt(2), 1e-12),
    ("(x - 1)^2 + 3", "minimum", (-3, 3), 1.0, 1e-7),
]


@pytest.mark.parametrize("text,method,arguments,expected,tolerance", CALCULUS)
def test_fixed_step_calculus(text, method, arguments, expected, tolerance):
    f = varnel.Function(text)
    value = getattr(f, method)(*arguments)
    assert type(value) is float
    assert value == pytest.approx(expected, rel=tolerance, abs=tolerance)
    assert f.get("x") == 0.0  # the variable holds its earlier value again


@pytest.mark.parametrize("text,method,arguments,expected,tolerance", ESTIMATES)
def test_adaptive_calculus_gives_estimates(text, method, arguments, expected, tolerance):
    f = varnel.Function(text)
    estimate = getattr(f, method)(*arguments)
    assert isinstance(estimate, varnel.Estimate)
    value, error, evaluations, converged = estimate
    assert converged is True
    assert value == pytest.approx(expected, rel=tolerance, abs=tolerance)
    assert 0 <= error < 1e-3 and evaluations >= 1
    assert pickle.loads(pickle.dumps(estimate)) == estimate


def test_calculus_with_respect_to_the_first_variable():
    f = varnel.Function("x * y^2", ("x", "y"))
    f.set("y", 3)
    assert f.derivative_exact(2).value == 9.0
    value, gradient = f.gradient([2, 3])
    assert value == 18.0
    assert same_bits(gradient, [9.0, 12.0])
    with pytest.raises(ValueError):
        f.gradient([1.0])
    value, gradient = varnel.Function("sqrt(x)").gradient(numpy.array([-1.0]))
    assert math.isnan(value) and math.isnan(gradient[0])


def test_failed_estimates_and_refused_orders():
    f = varnel.Function("x^2 + 1")
    value, error, _, converged = f.root(-1, 1)  # no sign change
    assert math.isnan(value) and error == INF and converged is False
    for method in (f.derivative_adaptive, f.derivative_exact):
        with pytest.raises(ValueError):
            method(1.0, 4)


def test_user_functions_of_one_to_four_arguments():
    f = varnel.Function("one(x) + two(x, 2) + three(x, 2, 3) + four(x, 2, 3, 4) + hyp(x, 4) + opt(x)",
                        functions={"one": lambda a: 10 * a,
                                   "two": lambda a, b: a * b,
                                   "three": lambda a, b, c: a + b + c,
                                   "four": lambda a, b, c, d: a * b * c * d,
                                   "opt": lambda a, b=2: a * b,
                                   "hyp": numpy.hypot})
    assert f(3.0) == 30 + 6 + 8 + 72 + 5 + 6
    assert same_bits(f(numpy.array([3.0, 0.0])), [127.0, 0 + 0 + 5 + 0 + 4 + 0])
    assert set(f.functions) == {"one", "two", "three", "four", "hyp", "opt"}
    # a copy shares the callables
    assert copy.copy(f)(3.0) == 127.0
    # a default makes a parameter optional: opt takes one argument
    with pytest.raises(varnel.CompileError):
        varnel.Function("opt(x, 3)", functions={"opt": lambda a, b=2: a * b})


def test_an_exception_in_a_user_function_makes_that_evaluation_nan():
    def picky(v):
        if v < 0:
            raise ArithmeticError("negative")
        return v

    f = varnel.Function("picky(x) + 1", functions={"picky": picky})
    assert same_bits(f(numpy.array([1.0, -1.0, 2.0])), [2.0, NAN, 3.0])
    assert math.isnan(f(-5.0))
    bad_value = varnel.Function("s(x)", functions={"s": lambda v: "text"})
    assert math.isnan(bad_value(1.0))


def test_memory_error_reaches_the_caller():
    def starved(v):
        raise MemoryError

    f = varnel.Function("starved(x)", functions={"starved": starved})
    with pytest.raises(MemoryError):
        f(1.0)
    with pytest.raises(MemoryError):
        f(numpy.ones(3))
    assert f.fast_path is False


def test_a_function_called_from_its_own_user_function_gives_nan():
    holder = {}
    f = varnel.Function("again(x) + 1", functions={"again": lambda v: holder["f"](v)})
    holder["f"] = f
    assert math.isnan(f(1.0))  # not a deadlock
    assert f.get("x") == 1.0


@pytest.mark.parametrize("functions", [
    {"zero": lambda: 1.0},
    {"five": lambda a, b, c, d, e: 1.0},
    {"many": lambda *a: 1.0},
    {"notcallable": 3},
    {1: abs},
    [("f", abs)],
])
def test_refused_user_functions(functions):
    with pytest.raises(TypeError):
        varnel.Function("x", functions=functions)


def test_compile_errors():
    with pytest.raises(varnel.CompileError) as caught:
        varnel.Function("2 +", ("x",))
    error = caught.value
    assert isinstance(error, ValueError)
    assert error.position == 4 and "(at position 4)" in str(error)
    assert str(error) == error.reason == varnel.diagnose("2 +")
    assert "ERR" in str(error)
    # refused and repeated names, an unknown name, a refused user function name
    for text, names, functions in [("x", ("sin",), None), ("x", ("x", "X"), None),
                                   ("x + y", ("x",), None), ("x", ("x",), {"cos": abs})]:
        with pytest.raises(varnel.CompileError):
            varnel.Function(text, names, functions=functions)
    with pytest.raises(varnel.CompileError) as caught:
        varnel.Function("x", ("sin",))
    assert caught.value.position == 0


@pytest.mark.parametrize("value", [
    1 + 2j,
    numpy.array([1 + 0j]),
    numpy.array([1.0, None], dtype=object),
    "1.5",
    None,
    [1.0, "a"],
])
def test_values_that_are_not_real_numbers(value):
    f = varnel.Function("x")
    with pytest.raises(TypeError):
        f(value)


def test_argument_and_limit_errors():
    f = varnel.Function("x + y", ("x", "y"))
    with pytest.raises(TypeError):
        f(1, 2, 3)
    with pytest.raises(TypeError):
        f(numpy.ones(2), 2, 3)
    with pytest.raises(TypeError):
        varnel.Function("x", ("x",), {"c": 1j})
    with pytest.raises(ValueError):
        varnel.Function("x", max_vector_size=-1)
    with pytest.raises(TypeError):
        varnel.Function("x", max_text_length=1.5)
    with pytest.raises(varnel.CompileError):
        varnel.Function("x + 1 + 1", max_text_length=5)


def test_vector_and_string_limits():
    assert varnel.Function("var v[100] := {x}; v[0] + x", max_vector_size=100)(2) == 4.0
    with pytest.raises(varnel.CompileError):
        varnel.Function("var v[101] := {x}; v[0]", max_vector_size=100)
    s = varnel.Function("var s := 'ab'; for (var i := 0; i < x; i += 1) { s += s }; s[]",
                        max_string_length=64)
    assert s(3) == 16.0
    assert math.isnan(s(10))
    assert pickle.loads(pickle.dumps(s)).limits["max_string_length"] == 64


def test_calls_of_a_subclass():
    class Scaled(varnel.Function):
        def __init__(self, text):
            super().__init__(text, ("x", "y"))

    f = Scaled("x * y")
    assert f(3.0, 2.0) == 6.0
    assert same_bits(f(numpy.arange(3.0), 2.0), [0.0, 2.0, 4.0])
    assert f.__call__(1.5, 2.0) == 3.0  # the method, as the call slot
    with pytest.raises(TypeError):
        f(1.0, 2.0, 3.0)

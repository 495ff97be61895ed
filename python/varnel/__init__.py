# SPDX-License-Identifier: MIT
"""Mathematical expression text compiled once, evaluated on floats and NumPy arrays.

    >>> import numpy, varnel
    >>> f = varnel.Function("sin(x) * exp(-x / a)", ("x",), {"a": 3})
    >>> f(0.5)                                  # a float
    0.4058249568742975
    >>> f(numpy.linspace(0, 1, 5))              # an array, NumPy's broadcasting
    array([...])
    >>> f.integrate_adaptive(0, 1)              # Estimate(value, error, evaluations, converged)
    Estimate(value=..., error=..., evaluations=..., converged=True)
    >>> varnel.evaluate("2 * y + 1", {"y": numpy.arange(3)})
    array([1., 3., 5.])

Function(text, names=("x",), constants=None, *, functions=None, seconds=0,
         max_text_length=0, max_vector_size=0, max_string_length=0)
    Compiles the text with the names as its variables (letter case ignored, as in the
    text), the constants (a dict of names to numbers), the built-in constants pi, epsilon
    and inf, and functions: a dict of names to Python callables of 1 to 4 floats, called
    with the GIL held; an exception inside one makes that evaluation NaN (MemoryError is
    raised). The limits hold for the compile and for every later call: seconds of wall-clock
    time, bytes of text, elements of a vector and bytes of a string, 0 for none.

    f(*values, out=None, threads=None) sets the first variables to the values (the others
    keep the values they have) and evaluates: a float where every value is a float or an
    int, else an ndarray of float64 over the values broadcast together as NumPy does
    (any array-like is converted to float64), written into out when it is given, which is
    returned. The arrays are evaluated in one call of the library (one that does not have
    the whole broadcast shape, or is not C-contiguous, is copied to one that is first), with
    the values of point calls in C order, bit for bit. A failed evaluation is NaN.
    threads: None (the default) lets the library choose, which for a large array of a text
    on the fast path is one thread for each processor the process may run on (fewer where
    the points are too few to gain from them); 1 evaluates on the calling thread; n on at
    most n threads. A text off the fast path runs on the calling thread. The values are the
    same bits whatever the threads.
    The GIL is released while the text compiles and evaluates (but for a call that cannot
    run long: a text without loops or user functions on few points), and Ctrl-C stops a
    call on the main thread with KeyboardInterrupt. One Function runs one call at a time;
    calls from several threads wait for each other.

    Properties text, names, constants, functions, limits, fast_path (whether arrays take
    the library's register program, and may run on several threads); set(name, value),
    get(name) (KeyError for a name that is not a variable); derivative(at),
    derivative_second(at), derivative_third(at) (central differences) and integrate(a, b)
    (Simpson's rule) give floats; integrate_adaptive(a, b,
    rtol=1e-10), derivative_adaptive(at, order=1), derivative_exact(at, order=1),
    root(a, b, rtol=1e-12) and minimum(a, b, rtol=1e-10) give an Estimate; gradient(point)
    gives (value, ndarray of the partial derivatives). All of these are with respect to the
    first variable, the others at their current values (gradient: at the point given).
    copy.copy, copy.deepcopy and pickle compile the text again in the new object, with the
    same names, constants, functions and limits, and the variables' current values.

Calculator(*, seconds=0, max_text_length=0, max_vector_size=0, max_string_length=0)
    Lines evaluated one after another, keeping what they define (the language of
    varnel-calc -i). run(line) gives the line's value, or None for a definition or a blank
    line; compute(text) evaluates the text as one expression and gives its value; answer is
    the last value.

evaluate(text, local_dict=None, *, out=None, threads=None)
    The text evaluated with its names taken from local_dict, or else from the caller's
    locals and globals; the compiled text is kept for later calls with the same text.

names_in(text)
    The names a text reads that it does not define: lower case, sorted, each once.

diagnose(text)
    Why the text fails to compile or evaluate, in one line; "" when it succeeds.

Errors: CompileError (a ValueError; position is the place in the text from 1, 0 for none)
for a text or name that does not compile, TimeoutError when the time limit runs out,
TypeError for complex or object values and for more values than variables, MemoryError
when memory runs out, ValueError for a Calculator line that fails while it evaluates.
Other failures of an evaluation (a fault, a size limit) give NaN.
"""
import sys
import threading

from ._varnel import (Calculator, CompileError, Estimate, Function, diagnose,
                      names_in)

__all__ = ["Calculator", "CompileError", "Estimate", "Function", "diagnose", "evaluate",
           "names_in"]

# Compiled texts of evaluate: text -> (Function, names). Cleared when it is full.
_CACHE_SIZE = 256
_cache = {}
_cache_lock = threading.Lock()


def _compiled(text):
    entry = _cache.get(text)
    if entry is None:
        names = names_in(text)
        entry = (Function(text, names), names)
        with _cache_lock:
            if len(_cache) >= _CACHE_SIZE:
                _cache.clear()
            _cache[text] = entry
    return entry


def _lookup(name, scopes):
    # names_in gives lower case; the program's spelling may differ, as the text's may.
    for scope in scopes:
        if name in scope:
            return scope[name]
    for scope in scopes:
        for key in scope:
            if isinstance(key, str) and key.lower() == name:
                return scope[key]
    raise NameError("name %r is not defined" % name)


def evaluate(text, local_dict=None, *, out=None, threads=None):
    """The value of the text, its names taken from local_dict or the caller's scope.

    Like f(*values, out=out, threads=threads) of a Function compiled on the names that
    names_in(text) gives, each looked up in local_dict, or when that is None in the
    caller's locals and then its globals (letter case ignored where the exact name is not
    there). NameError for a name found nowhere.
    """
    entry = _cache.get(text)
    function, names = entry if entry is not None else _compiled(text)
    if not names:
        values = ()
    elif local_dict is not None:
        try:
            values = [local_dict[name] for name in names] if len(names) > 1 else (
                local_dict[names[0]],)
        except KeyError:
            values = [_lookup(name, (local_dict,)) for name in names]
    else:
        frame = sys._getframe(1)
        scopes = (frame.f_locals, frame.f_globals)
        values = [_lookup(name, scopes) for name in names]
    if out is None and threads is None:
        return function(*values)
    return function(*values, out=out, threads=threads)

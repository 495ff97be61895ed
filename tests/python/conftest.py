# SPDX-License-Identifier: MIT
# The package under test is the build tree's (PYTHONPATH=build/python, as ctest sets it);
# VARNEL_CALC names the program for the checks against its values.
import math
import os

import numpy
import pytest


def same_bits(a, b):
    """Whether two arrays (or floats) hold the same doubles bit for bit, -0.0 apart from 0.0;
    NaNs match any NaN, as the library's paths may pass on NaNs of either sign."""
    a = numpy.asarray(a, dtype=numpy.float64)
    b = numpy.asarray(b, dtype=numpy.float64)
    if a.shape != b.shape:
        return False
    both_nan = numpy.isnan(a) & numpy.isnan(b)
    same = a.view(numpy.int64) == b.view(numpy.int64)
    return bool(numpy.all(same | both_nan))


@pytest.fixture
def calc_program():
    path = os.environ.get("VARNEL_CALC")
    if not path or not os.access(path, os.X_OK):
        pytest.skip("VARNEL_CALC does not name the varnel-calc program")
    return path


def is_nan(value):
    return isinstance(value, float) and math.isnan(value)


def program_environment():
    """The environment for the program: without the sanitizer runtime that the tests of a
    sanitizer build preload into Python (the program carries its own)."""
    return {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}

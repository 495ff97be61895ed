# SPDX-License-Identifier: MIT
# The extension module exports its entry point alone: the engine's and the library's
# symbols stay local, so that another copy of the engine in the process cannot mix with it.
import shutil
import subprocess

import pytest

import varnel._varnel


def test_only_the_entry_point_is_exported():
    nm = shutil.which("nm")
    if nm is None:
        pytest.skip("nm is not installed")
    listing = subprocess.run([nm, "-D", "--defined-only", varnel._varnel.__file__],
                             capture_output=True, text=True, check=True).stdout
    exported = [line.split()[-1] for line in listing.splitlines()
                if line.split()[1:2] and line.split()[1] not in ("A",)]
    assert exported == ["PyInit__varnel"]

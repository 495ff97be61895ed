# SPDX-License-Identifier: MIT
# The Python examples of the README and of doc/: every ```python block followed by a line
# "prints `...`" runs in a fresh interpreter and must print exactly that.
import os
import pathlib
import re
import subprocess
import sys

import pytest
import varnel

ROOT = pathlib.Path(__file__).resolve().parents[2]
PAGES = [ROOT / "README.md"] + sorted((ROOT / "doc").glob("*.md"))
EXAMPLE = re.compile(r"```python\n(.*?)```\n\s*prints `([^`]*)`", re.S)


def examples():
    found = []
    for page in PAGES:
        for match in EXAMPLE.finditer(page.read_text(encoding="utf-8")):
            line = page.read_text(encoding="utf-8")[: match.start()].count("\n") + 1
            found.append(pytest.param(match.group(1), match.group(2),
                                      id=f"{page.relative_to(ROOT)}:{line}"))
    return found


def test_the_readme_has_a_python_example():
    assert any(p.id.startswith("README.md:") for p in examples())


@pytest.mark.parametrize("code, printed", examples())
def test_example_prints_what_its_page_says(code, printed, tmp_path):
    # The package under test, wherever the example runs from.
    env = dict(os.environ, PYTHONPATH=str(pathlib.Path(varnel.__file__).resolve().parents[1]))
    run = subprocess.run([sys.executable, "-c", code], cwd=tmp_path, env=env,
                         capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    assert run.stdout.rstrip("\n") == printed

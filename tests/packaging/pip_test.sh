#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# pip install --no-build-isolation from a checkout, into a virtual environment made with
# --system-site-packages (Debian's NumPy, setuptools and wheel): the install must work;
# the environment's python, in isolated mode (no PYTHONPATH, not the working directory),
# must import varnel from the environment and evaluate with it; the installed version must
# be the one of CMakeLists.txt's project(); pip uninstall must take the package away.
#
#   tests/packaging/pip_test.sh [SOURCE_DIR]      (default: this checkout)
#
# pip builds in SOURCE_DIR/build-python (setup.py), with CMAKE_ARGS passed to its CMake;
# with ccache and CCACHE_BASEDIR set to a directory above the checkout, it compiles nothing
# that a Release build of the checkout with the same CMAKE_ARGS compiled. Needs Debian's
# python3-venv, python3-pip and what the Python package's build needs.
set -euo pipefail

fail() {
    echo "pip_test.sh: $*" >&2
    exit 1
}

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source=$(cd "${1:-$here}" && pwd)
version=$(sed -n 's/^project(varnel-math VERSION \([0-9.]*\)[ )].*/\1/p' "$source/CMakeLists.txt")
[ -n "$version" ] || fail "no project(varnel-math VERSION ...) in $source/CMakeLists.txt"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
/usr/bin/python3 -m venv --system-site-packages "$scratch/venv" ||
    fail "python3 -m venv failed (is python3-venv installed?)"
python=$scratch/venv/bin/python
export PIP_DISABLE_PIP_VERSION_CHECK=1 PYTHONDONTWRITEBYTECODE=1

(cd "$source" && "$python" -m pip install --no-build-isolation .) >"$scratch/pip.log" 2>&1 ||
    { tail -n 40 "$scratch/pip.log" >&2; fail "pip install --no-build-isolation . failed"; }

site=$("$python" -c 'import sysconfig; print(sysconfig.get_path("platlib"))')
case $site in "$scratch/venv/"*) ;; *) fail "the environment's site-packages is $site" ;; esac
out=$(cd "$scratch" && "$python" -I -c '
import importlib.metadata, numpy, varnel, varnel._varnel
print(varnel.__file__)
print(varnel._varnel.__file__)
print(importlib.metadata.version("varnel"))
print(varnel.Function("x^2 + 1 / x")(numpy.array([0.5, 2, 4])).tolist())
print(varnel.evaluate("2 * y + 1", {"y": numpy.arange(3)}).tolist())' 2>&1) ||
    fail "the environment's python could not use varnel: $out"
suffix=$("$python" -c 'import sysconfig; print(sysconfig.get_config_var("EXT_SUFFIX"))')
[ "$out" = "$site/varnel/__init__.py
$site/varnel/_varnel$suffix
$version
[2.25, 4.5, 16.25]
[1.0, 3.0, 5.0]" ] || fail "the environment's python printed:
$out
(expected varnel from $site, version $version)"

"$python" -m pip uninstall -y varnel >"$scratch/pip.log" 2>&1 ||
    { cat "$scratch/pip.log" >&2; fail "pip uninstall varnel failed"; }
[ ! -e "$site/varnel" ] || fail "pip uninstall left $(find "$site/varnel")"
echo "pip_test.sh: varnel $version installed by pip into a virtual environment, used and uninstalled"

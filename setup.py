# SPDX-License-Identifier: MIT
# pip install --no-build-isolation . from a checkout: CMake builds the extension module
# (the target varnel_python, with the library it links) in build-python/, and setuptools
# packs it with python/varnel/. Debian's python3-setuptools and python3-pip suffice; CMake,
# a C++17 compiler, the engine, Boost, python3-dev, python3-numpy and pybind11-dev must be
# installed (build.sh test installs them). CMAKE_ARGS passes through to CMake;
# VARNEL_BUILD_JOBS sets the compile jobs (default 4). The version is the one that
# CMakeLists.txt's project() gives, which the C++ library and the Debian packages carry.
import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = pathlib.Path(__file__).resolve().parent


def project_version():
    text = (HERE / "CMakeLists.txt").read_text(encoding="utf-8")
    match = re.search(r"^project\(varnel-math\s+VERSION\s+([0-9]+(?:\.[0-9]+)*)\b", text, re.M)
    if match is None:
        raise RuntimeError("CMakeLists.txt has no line project(varnel-math VERSION x.y.z ...)")
    return match.group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = HERE / "build-python"
        configure = ["cmake", "-S", str(HERE), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                     "-DVARNEL_TEST=OFF", "-DVARNEL_EXAMPLES=OFF", "-DVARNEL_PYTHON=ON",
                     "-DPython3_EXECUTABLE=" + sys.executable]
        configure += os.environ.get("CMAKE_ARGS", "").split()
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "varnel_python",
                        "--parallel", os.environ.get("VARNEL_BUILD_JOBS", "4")], check=True)
        built = sorted((build / "python" / "varnel").glob("_varnel*.so"))
        if not built:
            raise RuntimeError("CMake did not build the module: are python3-dev, "
                               "python3-numpy and pybind11-dev installed?")
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(built[-1], target)


# setuptools' own files go beside CMake's, not into the tree's build/.
(HERE / "build-python").mkdir(exist_ok=True)
setup(
    version=project_version(),
    options={"build": {"build_base": "build-python/setuptools"},
             "egg_info": {"egg_base": "build-python"}},
    packages=["varnel"],
    package_dir={"": "python"},
    ext_modules=[Extension("varnel._varnel", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)

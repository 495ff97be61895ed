#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Set up a Debian machine, build, and then run varnel-calc or the tests.
#
#   ./build.sh calc '1/3'   install what the program needs, build it alone, evaluate
#   ./build.sh test         install everything, build everything, run the whole test suite
#   ./build.sh build        install everything and build everything
#   ./build.sh format       install clang-format, check the C++ sources' format (as CI does)
#
# calc is the light first run: the compiler, CMake, the engine and the Boost headers
# (about 8 packages and their dependencies), and a configure with the tests and examples
# off that builds only the target varnel-calc. test and build install the rest and, in the
# same build directory, configure with the tests and examples on; the objects calc built
# are kept. calc in a directory that test or build configured builds only the program.
#
# Works as root or as a user with sudo. A second run installs nothing and rebuilds
# only what changed. BUILD_DIR (default: build) and CMAKE_ARGS pass through to CMake.
# A run whose CMAKE_ARGS differ from those the build directory was last configured with
# (kept in BUILD_DIR/build.sh-cmake-args) configures it again; calc, in a directory
# already configured, passes those arguments alone. A -D once given stays in CMake's cache
# until given otherwise: leaving it out of CMAKE_ARGS configures again but keeps it
# (CMAKE_ARGS=-DVARNEL_WERROR=OFF undoes -DVARNEL_WERROR=ON; so does a new BUILD_DIR).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build_dir=${BUILD_DIR:-$here/build}

# What building varnel-calc needs: the engine header, patch to apply our patches to it,
# the Boost.Math headers (in libboost-dev), libedit (found through pkg-config) for the
# interactive mode.
calc_packages=(g++ cmake make ccache patch pkg-config libexprtk-dev libboost-dev libedit-dev)
# The rest: the tests (GoogleTest, the GSL example, the locale test, the time and cost
# checks), the sanitizer and fuzz builds (clang), the Debian packages and lintian.
# libmuparser-dev is for the benchmarks only, which compare Function with it. The Python
# package (built where Python's headers, NumPy and pybind11 are found) and its tests: pytest,
# numexpr for the comparison, dask and distributed for the cluster test, venv and pip (with
# setuptools and wheel) for pip install from the checkout.
test_packages=(clang libclang-rt-dev libgtest-dev libgmock-dev libgsl-dev
               libbenchmark-dev locales valgrind bc time hyperfine dpkg-dev fakeroot file
               man-db llvm libmuparser-dev lintian
               python3-dev pybind11-dev python3-numpy python3-pytest python3-numexpr
               python3-dask python3-distributed python3-venv python3-pip)
# The format check: clang-format, as .clang-format in the source tree configures it.
format_packages=(clang-format git)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing_packages() {
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' ||
            printf '%s\n' "$p"
    done
}

# The first Debian archive URI that the machine's apt sources already use, so that the
# engine package comes from the same mirror as everything else.
debian_mirror() {
    local f
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        awk '/^URIs:/ { for (i = 2; i <= NF; i++) if ($i !~ /security/) { print $i; exit } }' "$f"
    done
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z+]+:\/\//) {
                 if ($i !~ /security/) print $i; break } }' "$f"
    done
}

# libexprtk-dev first appears in Debian 13 (trixie). On older releases take that one
# package from trixie's archive, pinned so that nothing else is pulled from it.
add_engine_source() {
    local version
    version=$(. /etc/os-release && echo "${VERSION_ID:-0}")
    [ "${version%%.*}" -ge 13 ] 2>/dev/null && return 0
    [ -f /etc/apt/sources.list.d/varnel-trixie.sources ] && return 0
    local mirror
    mirror=$(debian_mirror | head -n 1)
    if [ -z "$mirror" ]; then
        echo "build.sh: no Debian mirror found in the apt sources" >&2
        exit 1
    fi
    as_root tee /etc/apt/sources.list.d/varnel-trixie.sources >/dev/null <<EOF
Types: deb
URIs: $mirror
Suites: trixie
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
    as_root tee /etc/apt/preferences.d/varnel-exprtk >/dev/null <<EOF
Package: *
Pin: release n=trixie
Pin-Priority: -1

Package: libexprtk-dev
Pin: release n=trixie
Pin-Priority: 500
EOF
}

install_packages() {
    local missing
    missing=$(missing_packages "$@")
    [ -z "$missing" ] && return 0
    add_engine_source
    export DEBIAN_FRONTEND=noninteractive
    as_root apt-get update -q
    # shellcheck disable=SC2086
    as_root apt-get install -y -q --no-install-recommends $missing
}

# The locale test needs a locale whose decimal separator is a comma.
add_test_locale() {
    locale -a 2>/dev/null | grep -qix 'de_DE.utf-\?8' && return 0
    as_root localedef -i de_DE -f UTF-8 de_DE.UTF-8 ||
        echo "build.sh: could not generate de_DE.UTF-8; the locale test will be skipped" >&2
}

# A directory that calc configured (tests off) is configured again, with the tests on, by
# test and build; one that test or build configured serves calc as it is. Either is
# configured again when CMAKE_ARGS differ from those of its last configure (an empty file
# or none: no CMAKE_ARGS); calc then passes CMAKE_ARGS alone, leaving the tests as they are.
configure() {
    local cache=$build_dir/CMakeCache.txt
    local args_file=$build_dir/build.sh-cmake-args
    local same_args=false
    if [ "$(cat "$args_file" 2>/dev/null || true)" = "${CMAKE_ARGS:-}" ]; then same_args=true; fi
    if [ "$1" = light ]; then
        if [ -f "$cache" ]; then
            "$same_args" && return 0
            # shellcheck disable=SC2086
            cmake -S "$here" -B "$build_dir" ${CMAKE_ARGS:-}
        else
            # shellcheck disable=SC2086
            cmake -S "$here" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DVARNEL_TEST=OFF \
                -DVARNEL_EXAMPLES=OFF -DVARNEL_BENCHMARKS=OFF ${CMAKE_ARGS:-}
        fi
    else
        [ -f "$cache" ] && ! grep -q '^VARNEL_TEST:BOOL=OFF$' "$cache" && "$same_args" && return 0
        # GSL was installed above, so the GSL example and its tests are never left out here.
        # shellcheck disable=SC2086
        cmake -S "$here" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DVARNEL_TEST=ON \
            -DVARNEL_EXAMPLES=ON -DVARNEL_REQUIRE_GSL=ON ${CMAKE_ARGS:-}
    fi
    printf '%s' "${CMAKE_ARGS:-}" >"$args_file"
}

# Every tracked C++ source of the library, the program, the tests, the benchmarks, the fuzz
# targets and the examples, checked against .clang-format; a file that differs fails.
check_format() {
    git -C "$here" ls-files -z -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' \
        'bench/*.cpp' 'bench/*.h' 'fuzz/*.cpp' 'fuzz/*.h' 'examples/*.cpp' 'examples/*.h' |
        (cd "$here" && xargs -0 clang-format --dry-run --Werror)
}

command=${1:-build}
[ $# -gt 0 ] && shift
case "$command" in
    calc)
        install_packages "${calc_packages[@]}"
        configure light >&2
        cmake --build "$build_dir" --parallel "$(nproc)" --target varnel-calc >&2
        exec "$build_dir/varnel-calc" "$@"
        ;;
    test | build)
        install_packages "${calc_packages[@]}" "${test_packages[@]}"
        if [ "$command" = test ]; then add_test_locale; fi
        configure full >&2
        cmake --build "$build_dir" --parallel "$(nproc)" >&2
        if [ "$command" = test ]; then
            ctest --test-dir "$build_dir" --output-on-failure --parallel "$(nproc)" "$@"
        fi
        ;;
    format)
        install_packages "${format_packages[@]}"
        check_format
        ;;
    *) echo "usage: build.sh calc EXPRESSION | test | build | format" >&2; exit 2 ;;
esac

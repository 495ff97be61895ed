#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# build.sh configures a build directory again when CMAKE_ARGS change, and only then:
#   tests/build_script_test.sh [PATH-TO-BUILD.SH]      default: the one in this tree
# cmake and dpkg-query are stand-ins that log what build.sh asks of them, so nothing is
# installed, configured or compiled; each step checks which configure, if any, was run.
set -euo pipefail

script=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build.sh}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"

# cmake: a configure is logged with its -D arguments and writes a cache holding the
# VARNEL_TEST it was given; a build writes a varnel-calc that prints "ran".
cat >"$work/bin/cmake" <<'EOF'
#!/usr/bin/env bash
set -eu
if [ "$1" = --build ]; then
    printf '#!/bin/sh\necho ran\n' >"$2/varnel-calc"
    chmod +x "$2/varnel-calc"
    exit 0
fi
dir= defs=()
while [ $# -gt 0 ]; do
    case "$1" in
        -B) dir=$2; shift ;;
        -D*) defs+=("$1") ;;
    esac
    shift
done
mkdir -p "$dir"
echo "configure ${defs[*]}" >>"$CMAKE_LOG"
for d in "${defs[@]}"; do
    case "$d" in -DVARNEL_TEST=*) echo "VARNEL_TEST:BOOL=${d#-DVARNEL_TEST=}" >"$dir/CMakeCache.txt" ;; esac
done
touch "$dir/CMakeCache.txt"
EOF
printf '#!/bin/sh\necho "install ok installed"\n' >"$work/bin/dpkg-query"
chmod +x "$work/bin/cmake" "$work/bin/dpkg-query"

export CMAKE_LOG=$work/log
export PATH=$work/bin:$PATH
failures=0

# run NAME EXPECTED-CONFIGURE COMMAND [ARGS]: runs build.sh with CMAKE_ARGS as set, then
# compares the configure it logged ("" for none) with the expected one.
run() {
    local name=$1 expected=$2
    shift 2
    : >"$CMAKE_LOG"
    BUILD_DIR=$work/build "$script" "$@" >/dev/null 2>"$work/stderr" || {
        echo "FAIL $name: build.sh failed: $(cat "$work/stderr")"
        failures=$((failures + 1))
        return
    }
    local got
    got=$(cat "$CMAKE_LOG")
    if [ "$got" = "$expected" ]; then
        echo "ok   $name"
    else
        echo "FAIL $name: expected '${expected}', got '${got}'"
        failures=$((failures + 1))
    fi
}

full='configure -DCMAKE_BUILD_TYPE=Release -DVARNEL_TEST=ON -DVARNEL_EXAMPLES=ON -DVARNEL_REQUIRE_GSL=ON'
light='configure -DCMAKE_BUILD_TYPE=Release -DVARNEL_TEST=OFF -DVARNEL_EXAMPLES=OFF -DVARNEL_BENCHMARKS=OFF'

CMAKE_ARGS='' run 'calc configures a new directory lightly' "$light" calc 1/3
CMAKE_ARGS='' run 'calc again: nothing to configure' '' calc 1/3
CMAKE_ARGS=-DVARNEL_WERROR=ON run 'calc, new arguments: those alone' 'configure -DVARNEL_WERROR=ON' calc 1/3
CMAKE_ARGS=-DVARNEL_WERROR=ON run 'build after calc: the tests on' "$full -DVARNEL_WERROR=ON" build
CMAKE_ARGS=-DVARNEL_WERROR=ON run 'build again: nothing to configure' '' build
CMAKE_ARGS='-DVARNEL_WERROR=ON -DVARNEL_SANITIZE=ON' run 'build, an argument more' \
    "$full -DVARNEL_WERROR=ON -DVARNEL_SANITIZE=ON" build
CMAKE_ARGS='' run 'build, no arguments after some' "$full" build
CMAKE_ARGS='' run 'calc in a directory build configured' '' calc 1/3
CMAKE_ARGS=-DVARNEL_LIBEDIT=OFF run 'calc, new arguments, tests left on' 'configure -DVARNEL_LIBEDIT=OFF' calc 1/3
grep -qx 'VARNEL_TEST:BOOL=ON' "$work/build/CMakeCache.txt" || {
    echo "FAIL calc with new arguments turned the tests off"
    failures=$((failures + 1))
}
CMAKE_ARGS=-DVARNEL_LIBEDIT=OFF run 'build with the arguments calc gave: nothing' '' build
# A directory configured before build.sh kept its arguments (no record) counts as
# configured without any.
rm "$work/build/build.sh-cmake-args"
CMAKE_ARGS='' run 'no record, no arguments: nothing to configure' '' build
CMAKE_ARGS=-DX=1 run 'no record, arguments: configure' "$full -DX=1" build

[ "$failures" -eq 0 ] || { echo "$failures failed"; exit 1; }

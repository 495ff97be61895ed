#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the project into a scratch prefix and builds outside projects against it.
#
#   check.sh install            install into VARNEL_PREFIX and check what was installed
#   check.sh find-package       build and run find-package/ against VARNEL_PREFIX
#   check.sh pkg-config         build and run pkg-config/ against VARNEL_PREFIX
#   check.sh add-subdirectory   build and run add-subdirectory/ from the source tree
#
# The test suite sets VARNEL_BUILD, VARNEL_SOURCE, VARNEL_PREFIX, VARNEL_LIBDIR,
# VARNEL_VERSION, VARNEL_SOVERSION, VARNEL_WORK (scratch directory), CXX and
# VARNEL_DOC_LINKS (the program that checks the documents' links).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
prefix=$VARNEL_PREFIX
libdir=$prefix/$VARNEL_LIBDIR
expected_output=$(cat "$here/consumer.expected")

fail() {
    echo "check.sh: $*" >&2
    exit 1
}

# The shared libraries a program asks the dynamic loader for.
needed() {
    readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\].*/\1/p'
}

expect_consumer() { # program, whether it must load the shared library (yes/no)
    local out
    out=$("$1") || fail "$1 failed"
    [ "$out" = "$expected_output" ] ||
        fail "$1 printed what consumer.expected does not hold: $(diff <(echo "$out") "$here/consumer.expected")"
    if grep -qx "libvarnel_math.so.$VARNEL_SOVERSION" <<<"$(needed "$1")"; then
        [ "$2" = yes ] || fail "$1 loads libvarnel_math.so.$VARNEL_SOVERSION but should be static"
    else
        [ "$2" = no ] || fail "$1 does not load libvarnel_math.so.$VARNEL_SOVERSION"
    fi
}

# A program compiled with -fvisibility=hidden still shares CompileError's typeinfo with the
# library (one copy in the process, as in any other program), because the library's
# targets and pkg-config file give it the declarations' export mark.
expect_shared_typeinfo() { # program
    grep -qx '_ZTIN6Varnel4Math12CompileErrorE' <<<"$(nm -D --defined-only "$1" | awk '{ print $3 }')" ||
        fail "$1 keeps its own copy of CompileError's typeinfo: the export mark did not reach it"
}

check_install() {
    rm -rf "$prefix"
    cmake --install "$VARNEL_BUILD" --prefix "$prefix" >/dev/null

    local f
    for f in bin/varnel-calc share/man/man1/varnel-calc.1.gz \
             "$VARNEL_LIBDIR/libvarnel_math.a" "$VARNEL_LIBDIR/pkgconfig/varnel-math.pc" \
             "$VARNEL_LIBDIR/cmake/VarnelMath/VarnelMathConfig.cmake" \
             "$VARNEL_LIBDIR/cmake/VarnelMath/VarnelMathConfigVersion.cmake"; do
        [ -f "$prefix/$f" ] || fail "$f was not installed"
    done
    # The public headers, and nothing else, under include/varnel/: the consumer includes
    # every public header, so every installed one is among its includes.
    local header
    while read -r header; do
        grep -qx "#include <${header#./}>" "$here/consumer.cpp" ||
            fail "$header is installed but is not a public header (the consumer does not include it)"
    done < <(cd "$prefix/include" && find . -type f)

    # Users link with -lvarnel_math; the loader then asks for the SONAME, which names the
    # versioned file.
    local so=$libdir/libvarnel_math.so
    [ "$(readlink "$so")" = "libvarnel_math.so.$VARNEL_SOVERSION" ] ||
        fail "libvarnel_math.so does not point at libvarnel_math.so.$VARNEL_SOVERSION"
    [ "$(readlink "$so.$VARNEL_SOVERSION")" = "libvarnel_math.so.$VARNEL_VERSION" ] ||
        fail "libvarnel_math.so.$VARNEL_SOVERSION does not point at libvarnel_math.so.$VARNEL_VERSION"
    grep -q "(SONAME).*\[libvarnel_math.so.$VARNEL_SOVERSION\]" <<<"$(readelf -d "$so.$VARNEL_VERSION")" ||
        fail "the shared library's SONAME is not libvarnel_math.so.$VARNEL_SOVERSION"

    # Only the library's own interface is exported, never the engine's internals; the
    # installed (stripped) library against the installed headers.
    bash "$here/exports_test.sh" "$so" "$prefix"/include/varnel/*.h ||
        fail "the installed shared library exports what it should not"

    if grep -rEn '#[[:space:]]*include.*exprtk' "$prefix/include"; then
        fail "an installed header includes the engine"
    fi

    local out
    out=$("$prefix/bin/varnel-calc" 1/3)
    [ "$out" = 0.33333333333333331483 ] || fail "installed varnel-calc 1/3 printed '$out'"

    local page=$prefix/share/man/man1/varnel-calc.1.gz
    [ "$(man -M "$prefix/share/man" -w varnel-calc)" = "$page" ] ||
        fail "man does not find varnel-calc(1) under the prefix"
    gzip -t "$page" || fail "the manual page is not a valid gzip file"
    zgrep -q "varnel-math $VARNEL_VERSION" "$page" ||
        fail "the manual page does not show version $VARNEL_VERSION"
    grep -qx "Version: $VARNEL_VERSION" "$libdir/pkgconfig/varnel-math.pc" ||
        fail "varnel-math.pc does not show version $VARNEL_VERSION"

    # The documents, laid out as in the source, with every link between them resolving.
    local docs=$prefix/share/doc/varnel-math pages=()
    mapfile -t pages < <(cd "$VARNEL_SOURCE" && printf '%s\n' doc/*.md)
    for f in README.md CHANGELOG.md LICENSE "${pages[@]}"; do
        [ -f "$docs/$f" ] || fail "$f was not installed into $docs"
    done
    "$VARNEL_DOC_LINKS" "$docs" >/dev/null || fail "links of the installed documents do not resolve"
}

check_find_package() {
    local work=$VARNEL_WORK/find-package
    rm -rf "$work"
    cmake -S "$here/find-package" -B "$work" -DCMAKE_PREFIX_PATH="$prefix" \
        -DCMAKE_CXX_COMPILER="$CXX" -DVARNEL_EXPECTED_VERSION="$VARNEL_VERSION" >/dev/null
    cmake --build "$work" >/dev/null
    expect_consumer "$work/consumer" yes
    expect_consumer "$work/consumer_static" no
    expect_consumer "$work/consumer_hidden" yes
    expect_shared_typeinfo "$work/consumer_hidden"
}

check_pkg_config() {
    local work=$VARNEL_WORK/pkg-config
    rm -rf "$work"
    mkdir -p "$work"
    export PKG_CONFIG_PATH=$libdir/pkgconfig
    [ "$(pkg-config --modversion varnel-math)" = "$VARNEL_VERSION" ] ||
        fail "pkg-config --modversion varnel-math is not $VARNEL_VERSION"
    make -s -C "$here/pkg-config" OUT="$work" CXX="$CXX"
    LD_LIBRARY_PATH=$libdir expect_consumer "$work/consumer" yes
    LD_LIBRARY_PATH=$libdir expect_consumer "$work/consumer_hidden" yes
    expect_shared_typeinfo "$work/consumer_hidden"
    # pkg-config --static: what a fully static program needs besides the static library.
    expect_consumer "$work/consumer_static" no
}

# The scratch build is kept between runs, so only the first run compiles the library.
check_add_subdirectory() {
    local work=$VARNEL_WORK/add-subdirectory
    cmake -S "$here/add-subdirectory" -B "$work" -C "$VARNEL_WORK/add-subdirectory-cache.cmake" \
        -DVARNEL_SOURCE_DIR="$VARNEL_SOURCE" >/dev/null
    cmake --build "$work" --target consumer consumer_shared >/dev/null
    expect_consumer "$work/consumer" no
    expect_consumer "$work/consumer_shared" yes
}

case ${1:-} in
    install) check_install ;;
    find-package) check_find_package ;;
    pkg-config) check_pkg_config ;;
    add-subdirectory) check_add_subdirectory ;;
    *) fail "usage: check.sh install | find-package | pkg-config | add-subdirectory" ;;
esac

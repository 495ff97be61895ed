#!/bin/sh
# SPDX-License-Identifier: MIT
# Checks that a release build is hardened. PROGRAM must have full RELRO: a GNU_RELRO
# segment and, when it is linked dynamically, immediate binding. PROBE, compiled with
# the flags of every target, must call the stack protector's check and a fortified
# function.
#
#   check_hardening.sh PROGRAM PROBE
set -eu
program=$1
probe=$2
failed=0

fail() {
    echo "check_hardening.sh: $*" >&2
    failed=1
}

readelf -lW "$program" | grep -q 'GNU_RELRO' || fail "$program has no GNU_RELRO segment"
if readelf -dW "$program" | grep -q 'Dynamic section'; then
    readelf -dW "$program" | grep -Eq '\(BIND_NOW\)|\(FLAGS(_1)?\).*NOW' ||
        fail "$program is not bound immediately (-z now)"
fi
symbols=$(readelf -sW "$probe")
echo "$symbols" | grep -q '__stack_chk_fail' ||
    fail "$probe does not use the stack protector (-fstack-protector-strong)"
echo "$symbols" | grep -Eq '__[a-z]+_chk\b' ||
    fail "$probe calls no fortified function (_FORTIFY_SOURCE)"

[ "$failed" -eq 0 ] && echo "check_hardening.sh: $program and $probe are hardened"
exit "$failed"

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks what a shared library exports against what its public headers mark VARNEL_API.
#
#   exports_test.sh LIBRARY HEADER...                  fails, listing them, on any finding
#   exports_test.sh --findings EXPECTED LIBRARY HEADER...   passes when the findings are
#                                                      exactly the lines of EXPECTED
#
# A marked name is a class (`class VARNEL_API Name`) or a function (`VARNEL_API ... Name(`).
# The library may export, of Varnel::Math, the members of marked classes (nested classes
# included), their typeinfo and vtables and the marked functions, and at global scope the
# marked functions; nothing else. Findings:
#   - a symbol outside those (the engine's, the standard library's, an internal class's);
#   - a marked name of which nothing is exported;
#   - a marked class with a base (an exception type) whose typeinfo is not exported, so
#     that a program could not catch it.
set -euo pipefail
export LC_ALL=C

expected=
if [ "${1:-}" = --findings ]; then
    expected=$2
    shift 2
fi
[ $# -ge 2 ] || { echo "usage: exports_test.sh [--findings EXPECTED] LIBRARY HEADER..." >&2; exit 2; }
library=$1
shift

classes=$(sed -n 's/^[[:space:]]*class VARNEL_API \([A-Za-z_][A-Za-z0-9_]*\).*/\1/p' "$@")
functions=$(sed -n 's/^[[:space:]]*VARNEL_API [^(]*[^A-Za-z0-9_(]\([A-Za-z_][A-Za-z0-9_]*\)(.*/\1/p' "$@")
based=$(sed -n 's/^[[:space:]]*class VARNEL_API \([A-Za-z_][A-Za-z0-9_]*\)[[:space:]]*:.*/\1/p' "$@")
marked=$(printf '%s\n' $classes $functions)
[ -n "$marked" ] || { echo "exports_test.sh: the headers mark nothing VARNEL_API" >&2; exit 2; }

symbols=$(nm -D --defined-only "$library" | awk '{ sub(/@.*/, "", $NF); print $NF }')
[ -n "$symbols" ] || { echo "exports_test.sh: $library exports nothing" >&2; exit 2; }

# The first name of a mangled <length><identifier> sequence.
first_name() {
    local rest=$1 length
    length=${rest%%[!0-9]*}
    [ -n "$length" ] || return 0
    rest=${rest#"$length"}
    printf '%s' "${rest:0:length}"
}

findings=
note() { findings+="$1"$'\n'; }
declare -A reached=()

while read -r symbol; do
    name=
    case $symbol in
        _ZN6Varnel4Math* | _ZNK6Varnel4Math* | _ZTIN6Varnel4Math* | _ZTSN6Varnel4Math* | _ZTVN6Varnel4Math*)
            name=$(first_name "${symbol#*6Varnel4Math}") ;;
        _Z[0-9]*) name=$(first_name "${symbol#_Z}") ;;
    esac
    if [ -n "$name" ] && grep -qx "$name" <<<"$marked"; then
        reached[$name]=1
    else
        note "exports $(c++filt "$symbol"), which no public header marks VARNEL_API"
    fi
done <<<"$symbols"

for name in $marked; do
    [ -n "${reached[$name]:-}" ] || note "$name is marked VARNEL_API, but nothing of it is exported"
done
for name in $based; do
    grep -qx "_ZTIN6Varnel4Math${#name}${name}E" <<<"$symbols" ||
        note "the typeinfo of $name is not exported, so a program cannot catch it"
done

if [ -n "$expected" ]; then
    if [ "$findings" != "$(cat "$expected")"$'\n' ]; then
        echo "exports_test.sh: the findings on $library differ from $expected:" >&2
        diff <(printf '%s' "$findings") "$expected" >&2 || true
        exit 1
    fi
    exit 0
fi
if [ -n "$findings" ]; then
    printf 'exports_test.sh: %s\n' "$library" >&2
    printf '%s' "$findings" >&2
    exit 1
fi
echo "exports_test.sh: $library exports $(wc -l <<<"$symbols") symbols, all of the marked names: $(tr '\n' ' ' <<<"$marked")"

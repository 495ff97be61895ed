#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the manual page: groff has nothing to warn about, and every example in it prints
# what the page shows when run with the built varnel-calc.
#
#   man_test.sh PAGE DIRECTORY_HOLDING_VARNEL_CALC
set -euo pipefail

page=$1
PATH=$(cd "$2" && pwd):$PATH

fail() {
    echo "man_test.sh: $*" >&2
    exit 1
}

warnings=$(LC_ALL=C MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "groff warns about $page: $warnings"

# In the EXAMPLES section an example is a line "$ COMMAND" followed by the lines it
# prints (standard output and standard error), up to a blank line or the next "$ ".
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
run_example() {
    [ -n "$command" ] || return 0
    local actual
    actual=$(cd "$scratch" && bash -c "$command" 2>&1) || true
    [ "$actual" = "$expected" ] ||
        fail "'$command' printed '$actual'; the page shows '$expected'"
    examples=$((examples + 1))
    command=
}

examples=0
command=
expected=
in_examples=no
while IFS= read -r line; do
    case $line in
        EXAMPLES) in_examples=yes; continue ;;
        [A-Z]*) [ $in_examples = yes ] && break; continue ;;
    esac
    [ $in_examples = yes ] || continue
    line=${line#"${line%%[! ]*}"}
    case $line in
        '$ '*) run_example; command=${line#\$ }; expected= ;;
        '') run_example ;;
        *) [ -n "$command" ] && expected=${expected:+$expected$'\n'}$line ;;
    esac
done < <(LC_ALL=C MANWIDTH=250 man -l "$page" 2>/dev/null)
run_example

[ $examples -gt 0 ] || fail "no examples found in $page"
echo "man_test.sh: $examples examples print what the page shows"

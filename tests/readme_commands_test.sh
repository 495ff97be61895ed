#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The README's varnel-calc lines, run as a user runs them: each line of the shell block
# under "## varnel-calc" whose comment starts with a value must print that value, and
# every other line (but the interactive one) must succeed.
#   tests/readme_commands_test.sh README.md path/to/varnel-calc
set -u
readme="$1"
program="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"
bin="$(mktemp -d)"
trap 'rm -rf "$bin"' EXIT
ln -s "$program" "$bin/varnel-calc"
export PATH="$bin:$PATH" COLUMNS=80

lines="$(awk '/^## varnel-calc/ { section = 1; next }
              section && /^```sh/ { block = 1; next }
              block && /^```/ { exit }
              block { print }' "$readme")"
if [ -z "$lines" ]; then
    echo "no varnel-calc block in $readme"
    exit 1
fi

failures=0
checked=0
while IFS= read -r line; do
    command="${line% \# *}"
    comment="${line##* \# }"
    [ "$command" = "$line" ] && comment=""
    case "$command" in *" -i"*) continue ;; esac
    expected="${comment%%[, ]*}"
    actual="$(bash -c "$command" 2>&1)"
    status=$?
    if [ $status -ne 0 ]; then
        echo "FAIL (status $status): $command"
        failures=$((failures + 1))
    elif [[ "$expected" =~ ^-?(0x|0b|0o)?[0-9a-f.e+-]*[0-9a-f]$|^-?inf$|^nan$ ]] &&
         [ "$actual" != "$expected" ]; then
        echo "FAIL: $command"
        echo "  printed:  $actual"
        echo "  expected: $expected"
        failures=$((failures + 1))
    fi
    checked=$((checked + 1))
done <<< "$lines"
echo "$checked lines run, $failures failed"
[ $failures -eq 0 ]

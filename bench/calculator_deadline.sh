#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# How far past its time limit each kind of calculator line ends: a run of "varnel-calc -"
# defines f0(t) := t and f1 ... f30, each calling the one before twice (2^30 calls for
# f30(1)), then runs one endless line; the time of the same run without that line is
# taken off. Prints the seconds each line took, the reason it failed with, and whether the
# line after it (f1(1), which prints 2) still ran.
#
#   bench/calculator_deadline.sh [PROGRAM] [SECONDS]   (default build/varnel-calc, 0.5)
set -euo pipefail

program=${1:-build/varnel-calc}
limit=${2:-0.5}
chain=$(for i in $(seq 1 30); do echo "f$i(t) := f$((i - 1))(t) + f$((i - 1))(t)"; done)
chain=$(printf 'f0(t) := t\n%s' "$chain")
loop="var j := 0; while (j < 1e18) { j += 1 }"
lines=(
    "f30(1)"
    "integrate('f30(x)', 'x', 0, 1)"
    "solve('f30(x) - 1', 'x', 0, 1)"
    "integrate('$loop; x', 'x', 0, 1)"
    "derivative('$loop; x^2', 'x', 1)"
    "minimize('$loop; x^2', 'x', -1, 1)"
    "$loop"
    "f(t) := t$(printf '; t + 1%.0s' $(seq 1 300000))"
)

now() { date +%s.%N; }
err=$(mktemp)
out=$(mktemp)
trap 'rm -f "$err" "$out"' EXIT
start=$(now)
printf '%s\n' "$chain" | "$program" --timeout="$limit" - >/dev/null
base=$(echo "$(now) - $start" | bc -l)
printf 'limit %s s; the definitions alone: %.3f s\n' "$limit" "$base"
for line in "${lines[@]}"; do
    start=$(now)
    printf '%s\n%s\nf1(1)\n' "$chain" "$line" | "$program" --timeout="$limit" - >"$out" 2>"$err" || true
    took=$(echo "$(now) - $start - $base" | bc -l)
    next=lost
    [ "$(tail -n 1 "$out")" = 2 ] && next=ran
    printf '%6.3f s  %-44.44s  next line %-4s  %s\n' "$took" "$line" "$next" \
        "$(sed 's/^varnel-calc: line [0-9]*: //' "$err" | head -n 1 | head -c 60)"
done

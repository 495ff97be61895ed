#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# How far past its time limit each kind of calculator line ends: a run of "varnel-calc -"
# defines f0(t) := t and f1 ... f30, each calling the one before twice (2^30 calls for
# f30(1)), then runs one endless line; the time of the same run without that line is
# taken off. Prints the seconds each line took and the reason it failed with.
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
    "f(t) := t + $(printf 't + %.0s' $(seq 1 200000))t"
)

now() { date +%s.%N; }
err=$(mktemp)
trap 'rm -f "$err"' EXIT
start=$(now)
printf '%s\n' "$chain" | "$program" --timeout="$limit" - >/dev/null
base=$(echo "$(now) - $start" | bc -l)
printf 'limit %s s; the definitions alone: %.3f s\n' "$limit" "$base"
for line in "${lines[@]}"; do
    start=$(now)
    printf '%s\n%s\n' "$chain" "$line" | "$program" --timeout="$limit" - >/dev/null 2>"$err" || true
    took=$(echo "$(now) - $start - $base" | bc -l)
    printf '%6.3f s  %-60.60s  %s\n' "$took" "$line" "$(sed 's/^varnel-calc: line [0-9]*: //' "$err" | head -c 80)"
done

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What one run of varnel-calc costs, next to bc, awk and python3 evaluating the same
# expression:
#   - instructions: valgrind's callgrind count for the whole process (start-up, dynamic
#     loading and exit included), the median of three runs;
#   - wall time: the programs run in turn, RUNS rounds, the order reversed every other
#     round; each round gives varnel-calc's time divided by the other's, and the median
#     of those ratios is printed (below 1: varnel-calc is faster);
#   - peak memory: the maximum resident set size from /usr/bin/time, median of five runs.
#
#   bench/cli.sh [PATH-TO-VARNEL-CALC]       default: build/varnel-calc
#   EXPRESSION='1/3' RUNS=400 bench/cli.sh
#
# The expression must mean the same in all four languages (1/3, 2*3+1, ...). bc runs as
# "bc -l FILE" on a file holding the expression; a program that is not installed is
# skipped. Needs valgrind and /usr/bin/time (the packages valgrind and time).
#
# varnel-calc runs from a fresh copy, as an installed program would: the file a linker
# has just written sits in the page cache in the small pieces it was written in, and
# here a program started from it took about 6% longer than from a copy of the same bytes.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
calc=${1:-$here/../build/varnel-calc}
expression=${EXPRESSION:-1/3}
runs=${RUNS:-400}

for tool in valgrind /usr/bin/time awk; do
    command -v "$tool" >/dev/null || { echo "cli.sh: $tool is not installed" >&2; exit 1; }
done
[ -x "$calc" ] || { echo "cli.sh: no program at $calc (build it first: ./build.sh build)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%s\n' "$expression" >"$work/expression.bc"

# One command line per contender, as a string of NUL-separated words in a file.
names=()
add() {
    local name=$1
    shift
    printf '%s\0' "$@" >"$work/$name.cmd"
    names+=("$name")
}
command_of() {
    mapfile -d '' -t cmd <"$work/$1.cmd"
}

cp "$calc" "$work/varnel-calc"
add varnel-calc "$work/varnel-calc" "$expression"
if command -v bc >/dev/null; then add bc "$(command -v bc)" -l "$work/expression.bc"; fi
add awk "$(command -v awk)" "BEGIN { printf \"%.20g\", $expression }"
python=$(command -v /usr/bin/python3 python3 2>/dev/null | head -n 1 || true)
if [ -n "$python" ]; then add python3 "$python" -c "print('%.20g' % ($expression), end='')"; fi

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

instructions() {
    local _
    for _ in 1 2 3; do
        valgrind --tool=callgrind --callgrind-out-file=/dev/null "${cmd[@]}" </dev/null 2>&1 >/dev/null |
            sed -n 's/.*Collected : *//p'
    done | median
}

peak_kb() {
    local _
    for _ in 1 2 3 4 5; do
        /usr/bin/time -f '%M' -o "$work/time.out" "${cmd[@]}" </dev/null >/dev/null 2>&1 || true
        tail -n 1 "$work/time.out"
    done | median
}

microseconds() { local t=${1/./}; echo $((10#$t)); }

echo "expression: $expression"
echo
printf '%-12s %-26s %14s %10s\n' program output instructions 'peak KB'
declare -A insns peak
for name in "${names[@]}"; do
    command_of "$name"
    output=$("${cmd[@]}" </dev/null 2>&1 || true)
    insns[$name]=$(instructions)
    peak[$name]=$(peak_kb)
    printf '%-12s %-26s %14s %10s\n' "$name" "$output" "${insns[$name]}" "${peak[$name]}"
done

# Wall time, rounds in alternating order.
for name in "${names[@]}"; do : >"$work/$name.times"; done
order=("${names[@]}")
for ((round = 0; round < runs; round++)); do
    if ((round % 2)); then
        order=()
        for ((k = ${#names[@]} - 1; k >= 0; k--)); do order+=("${names[k]}"); done
    else
        order=("${names[@]}")
    fi
    for name in "${order[@]}"; do
        command_of "$name"
        start=$EPOCHREALTIME
        "${cmd[@]}" </dev/null >/dev/null 2>&1 || true
        end=$EPOCHREALTIME
        echo $(($(microseconds "$end") - $(microseconds "$start"))) >>"$work/$name.times"
    done
done

echo
echo "wall time over $runs rounds (median microseconds per run; ratio: median of varnel-calc/other per round)"
for name in "${names[@]}"; do
    us=$(median <"$work/$name.times")
    if [ "$name" = varnel-calc ]; then
        printf '%-12s %8s us\n' "$name" "$us"
    else
        ratio=$(paste "$work/varnel-calc.times" "$work/$name.times" | awk '{ print $1 / $2 }' | median)
        printf '%-12s %8s us   varnel-calc/%s = %.3f\n' "$name" "$us" "$name" "$ratio"
    fi
done

if [ -n "${insns[bc]:-}" ]; then
    echo
    awk -v ours="${insns[varnel-calc]}" -v bc="${insns[bc]}" -v kb="${peak[varnel-calc]}" 'BEGIN {
        printf "instructions varnel-calc/bc = %.3f (target <= 1)\n", ours / bc
        printf "peak memory of varnel-calc = %d KB (target <= 4096)\n", kb }'
fi

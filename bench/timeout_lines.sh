#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# How a line that runs out of time ends in varnel-calc's line mode (-) under --timeout: a
# run of a few lines, one of them over the limit, then a line "a + 1". For each kind of
# overrun it prints how long the whole run took, how far past the limit that is, what the
# failing line wrote on standard error and whether the line after it still ran.
#
# The kinds: an endless loop (the library stops it at its limit); a loop that holds a
# vector of 50,000,000 elements (400 MB, freed once the loop has stopped); a loop whose
# checks come some 80 ms apart (a call of a chain of functions of the lines between two
# iterations) under a limit of LONG seconds (default 5), long enough for the coarse clock's
# helper to rest; a chain of functions of the lines called once (2^40 calls, each checked);
# integrate and solve over such a chain; integrate, derivative and minimize of a text with
# an endless loop, on what is left of the line's time; and a definition of 300,000
# statements, whose compile outlasts the limit.
#
#   bench/timeout_lines.sh [PATH-TO-VARNEL-CALC]     default: build/varnel-calc
#   LIMIT=0.5 LONG=5 ROUNDS=3 bench/timeout_lines.sh
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
calc=${1:-$here/../build/varnel-calc}
limit=${LIMIT:-0.5}
long=${LONG:-5}
rounds=${ROUNDS:-3}

[ -x "$calc" ] || { echo "timeout_lines.sh: no program at $calc (build it first)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# f0(x) := x + 1, then f1 to fN, each calling the one before twice: fN makes 2^N calls.
chain() {
    echo "f0(x) := x + 1"
    for ((i = 1; i <= $1; ++i)); do
        echo "f$i(x) := f$((i - 1))(x) + f$((i - 1))(x)"
    done
}

{ echo "a := 5"; echo "var i := 0; while (i < 1) { i *= 1 }"; echo "a + 1"; } >"$work/loop"
{ echo "a := 5"; echo "var v[5e7]; var i := 0; while (i < 1) { i *= 1 }"; echo "a + 1"; } \
    >"$work/vector"
{ echo "a := 5"; chain 22; echo "var i := 0; while (i < 1000) { i += 1; f22(1) }"; echo "a + 1"; } \
    >"$work/sparse"
{ echo "a := 5"; chain 40; echo "f40(1)"; echo "a + 1"; } >"$work/chain"
loop="var j := 0; while (j < 1e18) { j += 1 }"
kinds=(loop vector sparse chain)
nested=(
    "integrate('f30(x)', 'x', 0, 1)"
    "solve('f30(x) - 1', 'x', 0, 1)"
    "integrate('$loop; x', 'x', 0, 1)"
    "derivative('$loop; x^2', 'x', 1)"
    "minimize('$loop; x^2', 'x', -1, 1)"
    "f(t) := t$(printf '; t + 1%.0s' $(seq 1 300000))"
)
names=(integrate-chain solve-chain integrate-loop derivative-loop minimize-loop long-definition)
for k in "${!nested[@]}"; do
    { echo "a := 5"; chain 30; echo "${nested[$k]}"; echo "a + 1"; } >"$work/${names[$k]}"
    kinds+=("${names[$k]}")
done

printf '%-34s %7s %9s %11s  %s\n' "overrun" "limit" "run, s" "past, ms" "later line / standard error"
for kind in "${kinds[@]}"; do
    seconds=$limit
    [ "$kind" = sparse ] && seconds=$long
    for ((round = 1; round <= rounds; ++round)); do
        start=$(date +%s.%N)
        status=0
        "$calc" "--timeout=$seconds" - <"$work/$kind" >"$work/out" 2>"$work/err" || status=$?
        end=$(date +%s.%N)
        later=lost
        grep -qx 6 "$work/out" && later=ran
        awk -v k="$kind" -v l="$seconds" -v s="$start" -v e="$end" -v later="$later" \
            -v status="$status" -v err="$(head -c 200 "$work/err")" 'BEGIN {
                printf "%-34s %7s %9.3f %11.1f  %s, status %d: %s\n",
                       k, l, e - s, (e - s - l) * 1000, later, status, err }'
    done
done

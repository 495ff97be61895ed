#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What a line costs in varnel-calc's line mode (-), next to bc -l on the same lines: both
# read one generated input of LINES lines (default 100,000) mixing assignments,
# arithmetic, powers, square roots, sines, exponentials and logarithms, each line in the
# other's spelling (bc's s(), e() and l() for sin, exp and log). The programs run in turn,
# ROUNDS rounds (default 5), the order reversed every other round; printed are each one's
# median wall time per line and the median of the per-round ratios (below 1: varnel-calc
# is faster). Both outputs are checked to hold one value per line that gives one.
#
#   bench/lines.sh [PATH-TO-VARNEL-CALC]       default: build/varnel-calc
#   LINES=20000 ROUNDS=9 bench/lines.sh
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
calc=${1:-$here/../build/varnel-calc}
lines=${LINES:-100000}
rounds=${ROUNDS:-5}

command -v bc >/dev/null || { echo "lines.sh: bc is not installed" >&2; exit 1; }
[ -x "$calc" ] || { echo "lines.sh: no program at $calc (build it first: ./build.sh build)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Eight kinds of line, in turn; the assignments print nothing in either program.
awk -v n="$lines" -v calc="$work/lines.calc" -v bc="$work/lines.bc" 'BEGIN {
    for (i = 0; i < n; ++i) {
        k = i % 8; v = (i % 97) + 1
        if (k == 0)      { c = "a := " v;                 b = "a = " v }
        else if (k == 1) { c = "a * 2 + 1";               b = c }
        else if (k == 2) { c = "(a + 1) / 3";             b = c }
        else if (k == 3) { c = "sqrt(a + " v ")";         b = c }
        else if (k == 4) { c = "sin(a / 7)";              b = "s(a / 7)" }
        else if (k == 5) { c = "exp(a / 100)";            b = "e(a / 100)" }
        else if (k == 6) { c = "log(a + 2) * " v;         b = "l(a + 2) * " v }
        else             { c = "a ^ 3 - " v " * a";       b = c }
        print c > calc; print b > bc
    }
}'

expected=$(grep -vc ':=' "$work/lines.calc")
check() { # program, output file
    local got
    got=$(wc -l <"$2")
    [ "$got" -eq "$expected" ] || { echo "lines.sh: $1 printed $got lines, expected $expected" >&2; exit 1; }
}

seconds() { # command...; prints its wall time in seconds
    local start end
    start=$(date +%s.%N)
    "$@"
    end=$(date +%s.%N)
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.6f\n", e - s }'
}

cp "$calc" "$work/varnel-calc"
run_calc() { "$work/varnel-calc" - <"$work/lines.calc" >"$work/out.calc"; }
run_bc() { bc -l "$work/lines.bc" </dev/null >"$work/out.bc"; }

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

: >"$work/calc.t"
: >"$work/bc.t"
: >"$work/ratio.t"
for ((r = 0; r < rounds; ++r)); do
    if ((r % 2)); then
        b=$(seconds run_bc); c=$(seconds run_calc)
    else
        c=$(seconds run_calc); b=$(seconds run_bc)
    fi
    echo "$c" >>"$work/calc.t"
    echo "$b" >>"$work/bc.t"
    awk -v c="$c" -v b="$b" 'BEGIN { print c / b }' >>"$work/ratio.t"
done
check varnel-calc "$work/out.calc"
check bc "$work/out.bc"

per_line() { awk -v t="$1" -v n="$lines" 'BEGIN { printf "%.2f", t / n * 1e6 }'; }
echo "lines: $lines, rounds: $rounds"
echo "varnel-calc -: $(per_line "$(median <"$work/calc.t")") us a line"
echo "bc -l:         $(per_line "$(median <"$work/bc.t")") us a line"
echo "ratio varnel-calc / bc (median of rounds): $(median <"$work/ratio.t")"

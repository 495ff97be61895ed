#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fuzzes fuzz_expression and fuzz_calculator (a calculator session) for a bounded time,
# half of it each, or the one FUZZ_TARGET names, starting from the target's seed corpus
# (fuzz/corpus, fuzz/calculator-corpus), and fails on
# any crash, sanitizer report, leak or failed check of the target. Inputs that run out of
# time or memory are listed but do not fail the run: the library limits neither
# (doc/limits.md), so a text that loops forever or asks for 16 GB is not a fault. The last
# lines give the number of inputs run, the rate and the coverage reached.
#
#   fuzz/run.sh BUILD_DIR [SECONDS]    BUILD_DIR configured with VARNEL_FUZZ=ON
#   fuzz/run.sh --merge BUILD_DIR      after a run: add to fuzz/corpus the inputs of the
#                                      run's corpus that reach coverage the seeds do not
#
# The work (new corpus entries, artifacts, log) goes to BUILD_DIR/fuzz-run (and
# BUILD_DIR/fuzz-run-calculator). FUZZ_JOBS (default 1) sets how many processes fuzz at
# once. --merge merges FUZZ_TARGET's run (default fuzz_expression).
#
# A long campaign, then the grown corpus merged back into a minimised set of seeds:
#   fuzz/run.sh build-sanitize 3600 && fuzz/run.sh --merge build-sanitize
#   ctest --test-dir build-sanitize -R FuzzCorpus    # the merged seeds replay clean
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
merge=0
if [ "${1:-}" = --merge ]; then
    merge=1
    shift
fi
[ $# -ge 1 ] || { sed -n '2,21p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//' >&2; exit 2; }
build_dir=$(cd "$1" && pwd)
seconds=${2:-60}

# Both targets, one after the other, each for half of the time.
if [ "$merge" = 0 ] && [ -z "${FUZZ_TARGET:-}" ]; then
    half=$(( (seconds + 1) / 2 ))
    FUZZ_TARGET=fuzz_expression "${BASH_SOURCE[0]}" "$build_dir" "$half" || exit 1
    FUZZ_TARGET=fuzz_calculator "${BASH_SOURCE[0]}" "$build_dir" "$half" || exit 1
    exit 0
fi
name=${FUZZ_TARGET:-fuzz_expression}
case "$name" in
fuzz_expression) seeds=$here/corpus; work=$build_dir/fuzz-run ;;
fuzz_calculator) seeds=$here/calculator-corpus; work=$build_dir/fuzz-run-calculator ;;
*) echo "fuzz/run.sh: unknown FUZZ_TARGET '$name' (fuzz_expression or fuzz_calculator)" >&2; exit 2 ;;
esac
target=$build_dir/fuzz/$name

[ -x "$target" ] || { echo "fuzz/run.sh: $target not built (configure with -DVARNEL_FUZZ=ON)" >&2; exit 1; }

# Every sanitizer report is fatal; nothing is suppressed.
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
# Every compilation allocates and frees a few token lists large enough to be mapped and
# unmapped one by one; clearing their shadow with memset instead of remapping it saves
# system calls without changing what is detected.
export ASAN_OPTIONS="detect_leaks=1:clear_shadow_mmap_threshold=1073741824:${ASAN_OPTIONS:-}"

# Merging keeps every seed (their names say what they show) and adds only the run's
# inputs that reach new coverage; an input that crashes or runs out of time is left out.
if [ "$merge" = 1 ]; then
    [ -d "$work/corpus" ] || { echo "fuzz/run.sh: no run to merge in $work" >&2; exit 1; }
    before=$(find "$seeds" -type f | wc -l)
    "$target" -merge=1 -timeout=10 -rss_limit_mb=2048 -print_funcs=0 \
        -artifact_prefix="$work/merge-" "$seeds" "$work/corpus" >"$work/merge.log" 2>&1 || {
        cat "$work/merge.log" >&2
        echo "fuzz/run.sh: the merge failed" >&2
        exit 1
    }
    grep -E 'MERGE-OUTER: [0-9]+ new files' "$work/merge.log" || true
    echo "fuzz/run.sh: ${seeds#"$here"/} has $(find "$seeds" -type f | wc -l) seeds (was $before)"
    exit 0
fi

rm -rf "$work"
mkdir -p "$work/corpus" "$work/artifacts"
# The calculator's lines are the language's texts and the session's own words.
dictionary=$here/expression.dict
if [ "$name" = fuzz_calculator ]; then
    cat "$here/expression.dict" "$here/calculator.dict" >"$work/dict"
    dictionary=$work/dict
fi

# Fork mode runs the inputs in a child process, so that a timeout or running out of
# memory ends only that child and the run goes on; any other failure stops it.
# The CPU time it takes is kept too: on a shared machine, inputs per CPU second say more
# about the target than inputs per second of wall time.
timer=()
[ -x /usr/bin/time ] && timer=(/usr/bin/time -f '%U %S' -o "$work/cpu")
status=0
"${timer[@]}" "$target" -fork="${FUZZ_JOBS:-1}" -ignore_timeouts=1 -ignore_ooms=1 -ignore_crashes=0 \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_funcs=0 \
    -dict="$dictionary" -artifact_prefix="$work/artifacts/" \
    "$work/corpus" "$seeds" >"$work/log" 2>&1 || status=$?

shopt -s nullglob
for artifact in "$work"/artifacts/timeout-* "$work"/artifacts/oom-* "$work"/artifacts/slow-unit-*; do
    printf 'fuzz/run.sh: out of time or memory (not a fault): %s: ' "${artifact##*/}"
    head -c 200 "$artifact" | tr -c '[:print:]' '?'
    echo
done

# The last status line of the fuzzer, "#RUNS: cov: C ft: F corp: N exec/s R ..." in fork
# mode ("exec/s: R" without it), and what it says.
summary() {
    local last times
    # /usr/bin/time writes the times on the last line, after any note on the status.
    times=$(tail -n 1 "$work/cpu" 2>/dev/null || true)
    last=$(grep -E '^#[0-9]+:? ' "$work/log" | tail -n 1)
    [ -n "$last" ] || return 0
    echo "$last"
    awk -v times="$times" '{ for (i = 1; i < NF; i++) if ($i ~ /^(cov|ft|exec\/s):?$/) { k = $i; sub(/:$/, "", k); v[k] = $(i + 1) }
           runs = $1; gsub(/[#:]/, "", runs)
           cpu = ""
           if (split(times, t, " ") == 2 && t[1] + t[2] > 0)
               cpu = sprintf(" (%.0f per CPU second)", runs / (t[1] + t[2]))
           printf "fuzz/run.sh: %s inputs, %s exec/s%s; coverage: cov: %s ft: %s\n",
                  runs, v["exec/s"], cpu, v["cov"], v["ft"] }' <<<"$last"
}

faults=("$work"/artifacts/crash-* "$work"/artifacts/leak-* "$work"/artifacts/deadly*)
if [ ${#faults[@]} -gt 0 ] ||
    grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer)|runtime error:|^fuzz_(expression|calculator): ' "$work/log"; then
    cat "$work/log" >&2
    for artifact in "${faults[@]}"; do
        echo "fuzz/run.sh: fault found, input ${artifact##*/}:" >&2
        od -c "$artifact" | head -n 20 >&2
    done
    summary
    exit 1
fi
if ! grep -q 'INFO: fuzzed for' "$work/log"; then
    cat "$work/log" >&2
    echo "fuzz/run.sh: the fuzzer did not run to its time limit (status $status)" >&2
    exit 1
fi
summary
echo "fuzz/run.sh: no faults in ${seconds} s of fuzzing $name"

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fuzzes fuzz_expression for a bounded time, starting from the seed corpus, and fails on
# any crash, sanitizer report, leak or failed check of the target. Inputs that run out of
# time or memory are listed but do not fail the run: the library limits neither (README,
# "Limits"), so a text that loops forever or asks for 16 GB is not a fault.
#
#   fuzz/run.sh BUILD_DIR [SECONDS]    BUILD_DIR configured with VARNEL_FUZZ=ON
#
# The work (new corpus entries, artifacts, log) goes to BUILD_DIR/fuzz-run.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build_dir=$(cd "$1" && pwd)
seconds=${2:-60}
target=$build_dir/fuzz/fuzz_expression
work=$build_dir/fuzz-run

[ -x "$target" ] || { echo "fuzz/run.sh: $target not built (configure with -DVARNEL_FUZZ=ON)" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work/corpus" "$work/artifacts"

# The engine's suppressed conversions and leak, with every other report fatal.
export UBSAN_OPTIONS="suppressions=$here/../cmake/ubsan-suppressions.txt:halt_on_error=1:print_stacktrace=1"
export ASAN_OPTIONS="detect_leaks=1:${ASAN_OPTIONS:-}"
export LSAN_OPTIONS="suppressions=$here/../cmake/lsan-suppressions.txt"

# Fork mode runs the inputs in a child process, so that a timeout or running out of
# memory ends only that child and the run goes on; any other failure stops it.
status=0
"$target" -fork=1 -ignore_timeouts=1 -ignore_ooms=1 -ignore_crashes=0 \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_funcs=0 \
    -dict="$here/expression.dict" -artifact_prefix="$work/artifacts/" \
    "$work/corpus" "$here/corpus" >"$work/log" 2>&1 || status=$?

grep -E '^#[0-9]+:' "$work/log" | tail -n 1 || true
shopt -s nullglob
for artifact in "$work"/artifacts/timeout-* "$work"/artifacts/oom-* "$work"/artifacts/slow-unit-*; do
    printf 'fuzz/run.sh: out of time or memory (not a fault): %s: ' "${artifact##*/}"
    head -c 200 "$artifact" | tr -c '[:print:]' '?'
    echo
done

faults=("$work"/artifacts/crash-* "$work"/artifacts/leak-* "$work"/artifacts/deadly*)
if [ ${#faults[@]} -gt 0 ] ||
    grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer)|runtime error:|^fuzz_expression: ' "$work/log"; then
    cat "$work/log" >&2
    for artifact in "${faults[@]}"; do
        echo "fuzz/run.sh: fault found, input ${artifact##*/}:" >&2
        od -c "$artifact" | head -n 20 >&2
    done
    exit 1
fi
if ! grep -q 'INFO: fuzzed for' "$work/log"; then
    cat "$work/log" >&2
    echo "fuzz/run.sh: the fuzzer did not run to its time limit (status $status)" >&2
    exit 1
fi
echo "fuzz/run.sh: no faults in ${seconds} s of fuzzing"

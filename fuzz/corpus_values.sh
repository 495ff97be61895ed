#!/bin/sh
# Compares every corpus text's values, by bits, between two builds of the engine:
#   fuzz/corpus_values.sh BEFORE_BUILD_DIR AFTER_BUILD_DIR
# prints the lines that differ (file, Compute status and value, Execute with x, Execute with
# x and y, Function of x), and how many texts differ.
set -eu
corpus="$(dirname "$0")/corpus"
"$1/fuzz/corpus_values" "$corpus" > /tmp/corpus_values_before.$$
"$2/fuzz/corpus_values" "$corpus" > /tmp/corpus_values_after.$$
diff /tmp/corpus_values_before.$$ /tmp/corpus_values_after.$$ || true
echo "texts that differ: $(diff /tmp/corpus_values_before.$$ /tmp/corpus_values_after.$$ | grep -c '^<' || true)"
rm -f /tmp/corpus_values_before.$$ /tmp/corpus_values_after.$$

#!/usr/bin/env bash
# Peak memory of brackenvolde-alert --lines, which must not grow with its input:
#   bench/alerts/lines_memory.sh [BUILD_DIR] [COPIES]
# streams COPIES copies of the 100,000-line corpus (about 10 MB each) through a pipe, then
# one line of 1 GiB, and prints the maximum resident set size of each (/usr/bin/time -v).
set -euo pipefail
build=${1:-build}
copies=${2:-100}
corpus=$(mktemp)
report=$(mktemp)
trap 'rm -f "$corpus" "$report"' EXIT

"$build/bench/make_alert_corpus" 100000 > "$corpus"
peak() { grep -E 'Maximum resident|Elapsed' "$report" | sed 's/^\s*/  /'; }

echo "$copies copies of the corpus ($(( $(stat -c %s "$corpus") * copies / 1000000 )) MB) through a pipe:"
for _ in $(seq "$copies"); do cat "$corpus"; done |
  /usr/bin/time -v -o "$report" "$build/bin/brackenvolde-alert" --lines > /dev/null
peak
echo "one line of 1 GiB:"
head -c 1073741824 /dev/zero | tr '\0' 'x' |
  /usr/bin/time -v -o "$report" "$build/bin/brackenvolde-alert" --lines > /dev/null || true
peak

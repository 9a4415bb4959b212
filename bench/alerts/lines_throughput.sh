#!/usr/bin/env bash
# Times brackenvolde-alert --lines end to end on a generated corpus of mixed payloads.
#   bench/alerts/lines_throughput.sh [BUILD_DIR] [LINES]
# Needs hyperfine. Prints hyperfine's summary and the median in lines per second.
set -euo pipefail
build=${1:-build}
lines=${2:-100000}
corpus=$(mktemp)
results=$(mktemp)
trap 'rm -f "$corpus" "$results"' EXIT

"$build/bench/make_alert_corpus" "$lines" > "$corpus"
hyperfine --warmup 3 --runs 20 --export-json "$results" \
  "$build/bin/brackenvolde-alert --lines < $corpus > /dev/null"
median=$(grep -m1 '"median"' "$results" | tr -dc '0-9.')
awk -v s="$median" -v n="$lines" 'BEGIN { printf "median %.1f ms, %.0f lines/s\n", s * 1000, n / s }'

#!/usr/bin/env bash
# Times brackenvolde-alert --lines end to end on a generated corpus of mixed payloads.
#   bench/alerts/lines_throughput.sh [BUILD_DIR] [LINES] [RUNS]
# Needs hyperfine. Prints hyperfine's summary, the median in lines per second, and the
# median CPU time (user plus system, all threads) per line over RUNS runs.
set -euo pipefail
build=${1:-build}
lines=${2:-100000}
runs=${3:-9}
corpus=$(mktemp)
results=$(mktemp)
trap 'rm -f "$corpus" "$results"' EXIT

"$build/bench/make_alert_corpus" "$lines" > "$corpus"
hyperfine --warmup 3 --runs 20 --export-json "$results" \
  "$build/bin/brackenvolde-alert --lines < $corpus > /dev/null"
median=$(grep -m1 '"median"' "$results" | tr -dc '0-9.')
awk -v s="$median" -v n="$lines" 'BEGIN { printf "median %.1f ms, %.0f lines/s\n", s * 1000, n / s }'

# bash's own time reports the children's CPU time to the millisecond.
TIMEFORMAT='%3U %3S'
for _ in $(seq "$runs"); do
  { time "$build/bin/brackenvolde-alert" --lines < "$corpus" > /dev/null; } 2>&1
done | awk '{ print $1 + $2 }' | sort -n | awk -v n="$lines" '
  { cpu[NR] = $1 }
  END { printf "median CPU %.2f us per line (user+sys, %d runs)\n", cpu[int((NR + 1) / 2)] * 1e6 / n, NR }'

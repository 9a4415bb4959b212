#!/usr/bin/env bash
# brackenvolde-alert --lines on TradingView payloads of one size per corpus, from 100 B to
# just under the 1 MiB cap: the CPU per KB must not step up anywhere along the way.
#   bench/alerts/lines_size_sweep.sh [BUILD_DIR] [RUNS]
# Each corpus holds about 8 MB, and at least 64 lines. The sizes are timed in turn, RUNS rounds, so that a noisy
# moment on the machine spreads over all of them; the median CPU time (user plus system) of
# each size is printed per line and per KB (of the corpus as written), with its ratio to the
# 10 KB figure.
# INSTRUCTIONS=1 counts instructions with callgrind instead (one run each on about 2 MB:
# steady however busy the machine is). PYTHON=1 times lines_reference.py on the same corpora
# in the same rounds, and prints how many times less CPU the tool takes.
set -euo pipefail
build=${1:-build}
runs=${2:-7}
sizes=(100 1000 10000 30000 60000 70000 100000 300000 1000000)
total=$(( ${INSTRUCTIONS:-0} == 1 ? 2000000 : 8000000 ))
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The tool gives each of its batches (eight on two cores) one large line and keeps their
# buffers from round to round: a corpus of a few large lines would time only fresh buffers.
min_lines=$(( ${INSTRUCTIONS:-0} == 1 ? 2 : 64 ))
for size in "${sizes[@]}"; do
  lines=$(( (total + size - 1) / size ))
  "$build/bench/make_alert_corpus" $(( lines > min_lines ? lines : min_lines )) "$size" > "$work/$size.jsonl"
done

if [[ ${INSTRUCTIONS:-0} == 1 ]]; then
  for size in "${sizes[@]}"; do
    valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" \
      "$build/bin/brackenvolde-alert" --lines < "$work/$size.jsonl" > /dev/null 2> "$work/log"
    grep -m1 -o 'Collected : [0-9]*' "$work/log" | tr -dc '0-9' > "$work/$size.count"
    echo >> "$work/$size.count"
  done
  printf '%9s %7s %16s %14s %8s\n' bytes lines instructions "per KB" "÷ 10 KB"
  base=$(awk -v n="$(cat "$work/10000.count")" -v c="$(wc -c < "$work/10000.jsonl")" \
    'BEGIN { print n / (c / 1000) }')
  for size in "${sizes[@]}"; do
    awk -v s="$size" -v n="$(cat "$work/$size.count")" -v l="$(wc -l < "$work/$size.jsonl")" \
      -v c="$(wc -c < "$work/$size.jsonl")" -v b="$base" \
      'BEGIN { k = n / (c / 1000); printf "%9d %7d %16d %14.0f %8.2f\n", s, l, n, k, k / b }'
  done
  exit 0
fi

# bash's own time reports the children's CPU time to the millisecond.
TIMEFORMAT='%3U %3S'
reference=$(dirname "$0")/lines_reference.py
for _ in $(seq "$runs"); do
  for size in "${sizes[@]}"; do
    { time "$build/bin/brackenvolde-alert" --lines < "$work/$size.jsonl" > /dev/null; } 2>&1 |
      awk '{ print $1 + $2 }' >> "$work/$size.cpu"
    if [[ ${PYTHON:-0} == 1 ]]; then
      { time python3 "$reference" < "$work/$size.jsonl" > /dev/null; } 2>&1 |
        awk '{ print $1 + $2 }' >> "$work/$size.python"
    fi
  done
done
median() { sort -n "$1" | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
base=$(awk -v t="$(median "$work/10000.cpu")" -v c="$(wc -c < "$work/10000.jsonl")" \
  'BEGIN { print t * 1e6 / (c / 1000) }')
printf '%9s %7s %12s %10s %8s %14s %8s   (median of %d runs)\n' bytes lines "us a line" "us a KB" \
  "÷ 10 KB" "Python us/line" "ratio" "$runs"
for size in "${sizes[@]}"; do
  python=0
  [[ ${PYTHON:-0} == 1 ]] && python=$(median "$work/$size.python")
  awk -v s="$size" -v t="$(median "$work/$size.cpu")" -v l="$(wc -l < "$work/$size.jsonl")" \
    -v c="$(wc -c < "$work/$size.jsonl")" -v b="$base" -v p="$python" \
    'BEGIN { u = t * 1e6 / l; k = t * 1e6 / (c / 1000); printf "%9d %7d %12.2f %10.3f %8.2f", s, l, u, k, k / b
             if (p > 0) printf " %14.2f %8.1f", p * 1e6 / l, p / t
             printf "\n" }'
done

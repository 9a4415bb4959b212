#!/usr/bin/env bash
# Measures the built launcher with the server stand-in: start-up times, resident memory,
# 50 restarts in a row, and 10,000 webhooks under load. Uses a private HOME and a free
# loopback port; needs curl and ab (apache2-utils). Usage: bench/launcher/measure_launcher.sh [build-dir]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
runs=${RUNS:-5}

work=$(mktemp -d)
launcher_pid=
cleanup() {
  [[ -n "$launcher_pid" ]] && kill -9 "$launcher_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
median() { sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
rss_kb() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }
threads() { ls "/proc/$1/task" | wc -l; }
fds() { ls "/proc/$1/fd" | wc -l; }

# Starts a launcher in a fresh copy of bin/ and HOME; sets launcher_pid, port, log, out.
start_launcher() {
  rm -rf "$work/bin" "$work/home"
  cp -r "$build/bin" "$work/bin"
  rm -f "$work/bin/brackenvolde.log"
  mkdir -p "$work/home"
  port=$(free_port)
  t0=$(now_ms)
  log="$work/bin/brackenvolde.log"
  out="$work/out.txt"
  HOME="$work/home" "$work/bin/brackenvolde" --no-browser --port "$port" >"$out" 2>&1 &
  launcher_pid=$!
}

wait_for() {  # file text timeout_ms
  local deadline=$(( $(now_ms) + $3 ))
  until grep -qF "$2" "$1" 2>/dev/null; do
    (( $(now_ms) < deadline )) || { echo "timed out waiting for '$2' in $1" >&2; return 1; }
    sleep 0.005
  done
}

stop_launcher() { kill -INT "$launcher_pid"; wait "$launcher_pid" || true; launcher_pid=; }

echo "== start-up ($runs runs)"
banner_ms=(); ready_ms=(); rss=()
for ((i = 0; i < runs; i++)); do
  start_launcher
  wait_for "$out" "Prop Trading Automation Suite" 10000; banner_ms+=($(( $(now_ms) - t0 )))
  wait_for "$log" "✅ Server ready" 20000; ready_ms+=($(( $(now_ms) - t0 )))
  wait_for "$log" "📋 Config:" 5000
  rss+=("$(rss_kb "$launcher_pid")")
  stop_launcher
done
echo "start to banner, ms: ${banner_ms[*]} (median $(printf '%s\n' "${banner_ms[@]}" | median))"
echo "start to ready,  ms: ${ready_ms[*]} (median $(printf '%s\n' "${ready_ms[@]}" | median))"
echo "resident memory, kB: ${rss[*]} (median $(printf '%s\n' "${rss[@]}" | median))"

echo "== 50 restarts"
start_launcher
wait_for "$log" "📋 Config:" 20000
before="threads=$(threads "$launcher_pid") fds=$(fds "$launcher_pid") rss_kb=$(rss_kb "$launcher_pid")"
t0=$(now_ms)
for ((i = 1; i <= 50; i++)); do
  curl -sf -X POST "http://127.0.0.1:$port/restart" >/dev/null
  until [[ $(grep -c "Restart signal detected" "$log") -ge $i ]]; do sleep 0.05; done
  until curl -sf "http://127.0.0.1:$port/dashboard" >/dev/null; do sleep 0.05; done
done
sleep 2  # let the last old run finish its hand-over
echo "before: $before"
echo "after:  threads=$(threads "$launcher_pid") fds=$(fds "$launcher_pid") rss_kb=$(rss_kb "$launcher_pid")"
echo "50 restarts took $(( $(now_ms) - t0 )) ms"

echo "== 10,000 webhooks (ab, 8 connections, keep-alive)"
before="threads=$(threads "$launcher_pid") fds=$(fds "$launcher_pid") rss_kb=$(rss_kb "$launcher_pid")"
printf '%s' '{"ticker": "MES1!", "price": 5234.5, "alert_name": "MES Long Entry", "time": "2026-12-15T14:30:00Z"}' \
  >"$work/webhook.json"
ab -q -k -n 10000 -c 8 -p "$work/webhook.json" -T application/json "http://127.0.0.1:$port/webhook" |
  grep -E 'Complete requests|Failed requests|Non-2xx|Requests per second|Time taken|50%|99%'
sleep 1
echo "before: $before"
echo "after:  threads=$(threads "$launcher_pid") fds=$(fds "$launcher_pid") rss_kb=$(rss_kb "$launcher_pid")"
echo "alerts logged: $(grep -c '📨 Alert' "$log")"
stop_launcher

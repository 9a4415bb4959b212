#!/usr/bin/env bash
# Measures the built launcher with the server stand-in: start-up times, resident memory,
# 50 restarts in a row, 10,000 webhooks under load, and a log rotation in the middle of
# 10,000 distinct webhooks (every alert line must be found exactly once across the log and
# its rotated files). Uses a private HOME and a free loopback port; needs curl, ab
# (apache2-utils) and python3.
# Usage: bench/launcher/measure_launcher.sh [build-dir]
# RUNS (default 5) start-ups are measured; RESTARTS (default 50) restarts. The launcher
# allows 5 restarts within 60 seconds, so the restarts are paced and take about 10 minutes.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
runs=${RUNS:-5}
restarts=${RESTARTS:-50}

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
state() { echo "threads=$(threads "$launcher_pid") fds=$(fds "$launcher_pid") rss_kb=$(rss_kb "$launcher_pid")"; }

# Starts a launcher in a fresh copy of bin/ and HOME; sets launcher_pid, port, log, out.
# A function given as $1 runs after the copy, before the start (to prepare the log).
start_launcher() {
  rm -rf "$work/bin" "$work/home"
  cp -r "$build/bin" "$work/bin"
  rm -f "$work/bin"/brackenvolde.log*
  mkdir -p "$work/home"
  port=$(free_port)
  log="$work/bin/brackenvolde.log"
  out="$work/out.txt"
  if [[ $# -gt 0 ]]; then "$1"; fi
  t0=$(now_ms)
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

stop_launcher() { kill -TERM "$launcher_pid"; wait "$launcher_pid" || true; launcher_pid=; }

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

echo "== $restarts restarts (at most 5 a minute)"
start_launcher
wait_for "$log" "📋 Config:" 20000
before=$(state)
t0=$(now_ms)
restart_at=(); restart_ms=()
for ((i = 1; i <= restarts; i++)); do
  if (( i > 5 )); then  # the launcher refuses a sixth restart within 60 seconds
    until (( $(now_ms) - ${restart_at[i - 6]} > 61000 )); do sleep 0.2; done
  fi
  restart_at+=("$(now_ms)")
  curl -sf -X POST "http://127.0.0.1:$port/restart" >/dev/null
  until [[ $(grep -c "Restart signal detected" "$log") -ge $i ]]; do sleep 0.05; done
  until curl -sf "http://127.0.0.1:$port/dashboard" >/dev/null; do sleep 0.05; done
  restart_ms+=($(( $(now_ms) - ${restart_at[i - 1]} )))
  if (( i % 10 == 0 )); then echo "after $i: $(state)"; fi
done
sleep 2  # let the last old run finish its hand-over
echo "before: $before"
echo "after:  $(state)"
echo "request to answering again, ms: median $(printf '%s\n' "${restart_ms[@]}" | median)"
echo "$restarts restarts took $(( $(now_ms) - t0 )) ms; launcher still running: $(kill -0 "$launcher_pid" && echo yes)"

echo "== 10,000 webhooks (ab, 8 connections, keep-alive)"
before=$(state)
printf '%s' '{"ticker": "MES1!", "price": 5234.5, "alert_name": "MES Long Entry", "time": "2026-12-15T14:30:00Z"}' \
  >"$work/webhook.json"
ab -q -k -n 10000 -c 8 -p "$work/webhook.json" -T application/json "http://127.0.0.1:$port/webhook" |
  grep -E 'Complete requests|Failed requests|Non-2xx|Requests per second|Time taken|50%|99%'
sleep 1
echo "before: $before"
echo "after:  $(state)"
echo "alerts logged: $(grep -c '📨 Alert' "$log")"
stop_launcher

echo "== a rotation under 10,000 distinct webhooks (8 connections, keep-alive)"
# 256 KiB short of the 10 MiB limit: the alerts themselves push the log past it, and the
# launcher rotates it within a second while they keep coming.
prefill_log() { head -c $(( 10 * 1024 * 1024 - 256 * 1024 )) /dev/zero | tr '\0' 'x' | fold -w 1023 >"$log"; }
start_launcher prefill_log
wait_for "$log" "📋 Config:" 20000
t0=$(now_ms)
python3 - "$port" <<'PY'
import http.client, sys, threading
port, total, connections = int(sys.argv[1]), 10000, 8
failures = []
def send(first):
    client = http.client.HTTPConnection("127.0.0.1", port)
    for n in range(first, total, connections):
        body = ('{"ticker": "MES1!", "price": 5234.5, "alert_name": "Load %d Long Entry", '
                '"time": "2026-12-15T14:30:00Z"}' % n)
        client.request("POST", "/webhook", body, {"Content-Type": "application/json"})
        answer = client.getresponse()
        answer.read()
        if answer.status != 200:
            failures.append(n)
workers = [threading.Thread(target=send, args=(i,)) for i in range(connections)]
for w in workers: w.start()
for w in workers: w.join()
print("failed requests:", len(failures))
PY
echo "sent in $(( $(now_ms) - t0 )) ms"
sleep 2  # a supervision round after the last alert
files=("$log"*)
echo "files: $(for f in "${files[@]}"; do printf '%s (%s bytes) ' "$(basename "$f")" "$(stat -c %s "$f")"; done)"
cat "${files[@]}" | grep -a '📨' >"$work/alerts.txt" || true
whole='^📨 Alert \[tradingview\] MES1! BUY @ 5234\.5 — Load [0-9]+ Long Entry$'
echo "alert lines: $(wc -l <"$work/alerts.txt"), not whole: $(grep -cvE "$whole" "$work/alerts.txt" || true)"
echo "distinct alerts: $(sort -u "$work/alerts.txt" | wc -l) of 10000, present more than once: $(sort "$work/alerts.txt" | uniq -d | wc -l)"
for f in "${files[@]}"; do echo "  in $(basename "$f"): $(grep -ac '📨' "$f" || true)"; done
stop_launcher

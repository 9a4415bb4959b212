#!/usr/bin/env bash
# Small webhooks, the bundled server (run by the built launcher) beside a Flask app under
# gunicorn doing the same job (peer_app.py, one worker a core), measured one after the other
# in one run, on kept-alive connections and on a new connection each (Connection: close):
# requests a second, p99 latency (wrk) and server CPU a request (the process's user and
# system time over the run). Both on free loopback ports, private HOME.
# Needs wrk, gunicorn and python3-flask. RUNS, SECONDS_EACH, MODES ("kept new") and
# CONNECTIONS ("8 64 256") narrow it. Usage: bench/server/compare_peer.sh [build-dir]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
runs=${RUNS:-3}
seconds=${SECONDS_EACH:-10}

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
ticks() {  # user + system clock ticks of a process and its children
  local total=0
  for pid in "$@"; do total=$((total + $(awk '{print $14 + $15 + $16 + $17}' "/proc/$pid/stat"))); done
  echo "$total"
}
wait_port() { for _ in $(seq 100); do (echo >"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0; sleep 0.1; done; return 1; }

cat >"$work/post.lua" <<'LUA'
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
wrk.body = '{"ticker": "MES1!", "price": 5234.5, "alert_name": "MES Long Entry", "time": "2026-05-27T14:30:00Z"}'
LUA

bv_port=$(free_port)
mkdir -p "$work/home"
HOME="$work/home" "$build/bin/brackenvolde" --no-browser --port "$bv_port" >"$work/bv.out" 2>&1 &
pids+=($!)
bv_pid=$!
wait_port "$bv_port"

py_port=$(free_port)
(cd "$here" && exec gunicorn -w "$(nproc)" -b "127.0.0.1:$py_port" peer_app:app) >"$work/py.out" 2>&1 &
pids+=($!)
py_pid=$!
wait_port "$py_port"

hz=$(getconf CLK_TCK)
measure() {  # name port connections kept|new pids...
  local name=$1 port=$2 connections=$3 mode=$4; shift 4
  local before after out close=()
  [[ $mode == new ]] && close=(-H "Connection: close")
  before=$(ticks "$@")
  out=$(wrk -t2 -c"$connections" -d"${seconds}s" --latency "${close[@]}" -s "$work/post.lua" \
    "http://127.0.0.1:$port/webhook")
  after=$(ticks "$@")
  local rps p99 requests
  rps=$(awk '/Requests\/sec/ {print $2}' <<<"$out")
  p99=$(awk '$1 == "99%" {print $2}' <<<"$out")
  requests=$(awk '/requests in/ {print $1}' <<<"$out")
  printf '%-8s %-4s c=%-4s %10s req/s  p99 %-9s  %6.1f us CPU a request\n' "$name" "$mode" "$connections" "$rps" "$p99" \
    "$(awk -v t=$((after - before)) -v hz="$hz" -v n="$requests" 'BEGIN {print t * 1000000 / hz / n}')"
}

for run in $(seq "$runs"); do
  echo "run $run"
  for mode in ${MODES:-kept new}; do
    for connections in ${CONNECTIONS:-8 64 256}; do
      measure bundled "$bv_port" "$connections" "$mode" "$bv_pid"
      measure peer "$py_port" "$connections" "$mode" "$py_pid" $(pgrep -P "$py_pid")
    done
  done
done

#!/usr/bin/env bash
# Measures the server stand-in, run by the built launcher, against hostile requests: time
# and peak memory for a 500 MB chunked body, a gzip bomb, 10 million "[" and 100,000 keys;
# the answer time of an alert with 16 slow clients open and with 1,000 idle connections
# open; peak memory of 16 dashboards at once after 20 alerts of 1 MB; 10,000 webhooks with
# 16 slow clients open. Uses a private HOME and a free loopback port; needs curl, gzip, python3 and
# ab (apache2-utils). Usage: bench/server/measure_server.sh [build-dir]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
runs=${RUNS:-5}

work=$(mktemp -d)
launcher_pid=
slow_pid=
cleanup() {
  [[ -n "$slow_pid" ]] && kill "$slow_pid" 2>/dev/null || true
  [[ -n "$launcher_pid" ]] && kill -9 "$launcher_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
median() { sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
peak_kb() { awk '/^VmHWM/ {print $2}' "/proc/$launcher_pid/status"; }
rss_kb() { awk '/^VmRSS/ {print $2}' "/proc/$launcher_pid/status"; }
# The kernel forgets the peak, so that each request's peak is its own. Memory a request
# frees stays with the allocator, so a request's cost is its peak minus the size before.
reset_peak() { echo 5 >"/proc/$launcher_pid/clear_refs"; }

cp -r "$build/bin" "$work/bin"
mkdir -p "$work/home"
port=$(free_port)
url="http://127.0.0.1:$port"
HOME="$work/home" "$work/bin/brackenvolde" --no-browser --port "$port" >"$work/out.txt" 2>&1 &
launcher_pid=$!
until curl -sf "$url/dashboard" >/dev/null; do sleep 0.1; done
echo "launcher pid $launcher_pid, port $port, resident $(rss_kb) kB at rest"

echo "== hostile bodies ($runs runs each: status, seconds, and kB the process's peak resident size rose above its size before)"
webhook='{"ticker": "MES1!", "price": 5234.5, "alert_name": "MES Long Entry", "time": "2026-12-15T14:30:00Z"}'
head -c 1000000000 /dev/zero | tr '\0' ' ' | gzip -9 >"$work/bomb.gz"  # 1 GB of spaces
head -c 10000000 /dev/zero | tr '\0' '[' >"$work/brackets.json"
python3 -c '
import itertools, string
chars = string.ascii_letters + string.digits
keys = ("".join(p) for n in (1, 2, 3) for p in itertools.product(chars, repeat=n))
print("{" + ",".join("\"%s\":0" % k for k in itertools.islice(keys, 100000)) + "}", end="")' >"$work/keys.json"
echo "gzip bomb: $(stat -c %s "$work/bomb.gz") bytes, inflating to 1,000,000,000"
echo "100,000 keys: $(stat -c %s "$work/keys.json") bytes"

measure() {  # name, then curl arguments
  local name=$1; shift
  local times=() peaks=() status=
  for ((i = 0; i < runs; i++)); do
    reset_peak
    local before result
    before=$(rss_kb)
    result=$(curl -s -o /dev/null -w '%{http_code} %{time_total}' -X POST "$@" "$url/webhook" || true)
    status=${result% *}
    times+=("${result#* }")
    peaks+=("$(( $(peak_kb) - before ))")
  done
  printf '%-26s status %s, s: %s (median %s), peak rise kB: %s (median %s)\n' "$name" "$status" "${times[*]}" \
    "$(printf '%s\n' "${times[@]}" | median)" "${peaks[*]}" "$(printf '%s\n' "${peaks[@]}" | median)"
}
measure "500 MB chunked" -H 'Content-Type: application/json' -H 'Transfer-Encoding: chunked' \
  -T <(head -c 500000000 /dev/zero | tr '\0' ' ')
measure "gzip bomb" -H 'Content-Type: application/json' -H 'Content-Encoding: gzip' \
  --data-binary @"$work/bomb.gz"
measure "10 million [ (length)" -H 'Content-Type: application/json' --data-binary @"$work/brackets.json"
measure "10 million [ (chunked)" -H 'Content-Type: application/json' -H 'Transfer-Encoding: chunked' \
  -T "$work/brackets.json"
measure "100,000 keys" -H 'Content-Type: application/json' --data-binary @"$work/keys.json"
measure "one webhook" -H 'Content-Type: application/json' --data-binary "$webhook"

echo "== 16 at once: 100,000 keys each ($runs runs: seconds for all, peak rise kB)"
together_times=() together_peaks=()
for ((i = 0; i < runs; i++)); do
  reset_peak
  before=$(rss_kb)
  start=$(date +%s%N)
  curls=()
  for ((j = 0; j < 16; j++)); do
    curl -s -o /dev/null -X POST -H 'Content-Type: application/json' --data-binary @"$work/keys.json" "$url/webhook" &
    curls+=($!)
  done
  wait "${curls[@]}"
  together_times+=("$(( ($(date +%s%N) - start) / 1000000 ))")
  together_peaks+=("$(( $(peak_kb) - before ))")
done
echo "ms: ${together_times[*]} (median $(printf '%s\n' "${together_times[@]}" | median)), peak rise kB: ${together_peaks[*]} (median $(printf '%s\n' "${together_peaks[@]}" | median))"

alert_times() {  # label
  local times=()
  for ((i = 0; i < 101; i++)); do
    times+=("$(curl -s -o /dev/null -w '%{time_total}' -X POST -H 'Content-Type: application/json' \
      --data-binary "$webhook" "$url/webhook")")
  done
  printf '%-26s s: median %s, 90th %s, slowest %s, over 0.1 s: %s\n' "$1" \
    "$(printf '%s\n' "${times[@]}" | median)" "$(printf '%s\n' "${times[@]}" | sort -n | sed -n 91p)" \
    "$(printf '%s\n' "${times[@]}" | sort -n | tail -1)" "$(printf '%s\n' "${times[@]}" | awk '$1 > 0.1' | wc -l)"
}
echo "== one alert at a time, 101 alerts"
alert_times "no other clients"
python3 "$here/slow_clients.py" "$port" 16 1 &
slow_pid=$!
sleep 2
alert_times "16 slow clients open"

kill "$slow_pid"; slow_pid=
python3 "$here/slow_clients.py" "$port" 1000 idle &
slow_pid=$!
sleep 2
alert_times "1,000 idle connections open"
kill "$slow_pid"; slow_pid=
echo "open-file limit of the server process: $(awk '/Max open files/ {print $4 " soft, " $5 " hard"}' "/proc/$launcher_pid/limits")"

echo "== 20 alerts of 1 MB, then 16 dashboards at once ($runs runs: peak rise kB, page bytes)"
python3 -c '
import json
print(json.dumps({"ticker": "MES1!", "price": 1, "alert_name": "x" * 1000000}), end="")' >"$work/big_alert.json"
for ((i = 0; i < 20; i++)); do
  curl -s -o /dev/null -X POST -H 'Content-Type: application/json' --data-binary @"$work/big_alert.json" "$url/webhook"
done
dashboard_peaks=()
for ((i = 0; i < runs; i++)); do
  reset_peak
  before=$(rss_kb)
  curls=()
  for ((j = 0; j < 16; j++)); do
    curl -s -o "$work/dashboard.html" "$url/dashboard" &
    curls+=($!)
  done
  wait "${curls[@]}"
  dashboard_peaks+=("$(( $(peak_kb) - before ))")
done
echo "peak rise kB: ${dashboard_peaks[*]} (median $(printf '%s\n' "${dashboard_peaks[@]}" | median)), page $(stat -c %s "$work/dashboard.html") bytes, process peak (last run) $(peak_kb) kB"

python3 "$here/slow_clients.py" "$port" 16 1 &
slow_pid=$!
sleep 2
echo "== 10,000 webhooks (ab, 8 connections, keep-alive) with 16 slow clients open"
printf '%s' "$webhook" >"$work/webhook.json"
ab -q -k -n 10000 -c 8 -p "$work/webhook.json" -T application/json "$url/webhook" |
  grep -E 'Complete requests|Failed requests|Non-2xx|Keep-Alive requests|Requests per second|Time taken|50%|99%|100%'
kill "$slow_pid"; slow_pid=
echo "alerts logged: $(grep -c '📨 Alert' "$work/bin/brackenvolde.log")"
echo "refusals logged: $(grep -c '⚠️ Refused' "$work/bin/brackenvolde.log")"

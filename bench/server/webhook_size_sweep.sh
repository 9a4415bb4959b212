#!/usr/bin/env bash
# The server stand-in's CPU for a webhook of N keys, from 100 to 20,000 keys (about 300 KB):
# the CPU per key must not step up with the size of the body. Runs the built launcher with
# a private HOME on a free loopback port, sends each size over one kept-alive connection
# (python3's http.client), and reads the process's CPU time (user plus system, all threads)
# from /proc before and after. The sizes are sent in turn, RUNS rounds; medians are printed.
#   bench/server/webhook_size_sweep.sh [BUILD_DIR] [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
runs=${2:-7}
sizes=(100 1000 2000 4000 10000 20000)
keys_a_round=1000000  # so that each measurement takes well over the 10 ms the kernel counts in

work=$(mktemp -d)
launcher_pid=
cleanup() {
  [[ -n "$launcher_pid" ]] && kill "$launcher_pid" 2>/dev/null && wait "$launcher_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$launcher_pid/stat"; }
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

cp -r "$build/bin" "$work/bin"
mkdir -p "$work/home"
port=$(free_port)
HOME="$work/home" "$work/bin/brackenvolde" --no-browser --port "$port" > "$work/out.txt" 2>&1 &
launcher_pid=$!
until curl -sf "http://127.0.0.1:$port/dashboard" > /dev/null; do sleep 0.1; done

for keys in "${sizes[@]}"; do
  python3 - "$keys" > "$work/$keys.json" <<'PY'
import sys
n = int(sys.argv[1])
members = ['"ticker": "MES1!"', '"price": 5234.5', '"alert_name": "MES Long Entry"',
           '"time": "2026-12-15T14:30:00Z"']
members += ['"k%d": %s' % (i, '"v%d"' % i if i % 2 else str(i)) for i in range(n - 4)]
print("{" + ", ".join(members) + "}", end="")
PY
done

# Sends one file COUNT times on one connection; every answer must be 200.
send() {
  python3 - "$port" "$1" "$2" <<'PY'
import http.client, sys
port, path, count = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
body = open(path, "rb").read()
connection = http.client.HTTPConnection("127.0.0.1", port)
for _ in range(count):
    connection.request("POST", "/webhook", body, {"Content-Type": "application/json"})
    answer = connection.getresponse()
    answer.read()
    if answer.status != 200:
        sys.exit("status %d" % answer.status)
PY
}

hz=$(getconf CLK_TCK)
for _ in $(seq "$runs"); do
  for keys in "${sizes[@]}"; do
    count=$(( keys_a_round / keys ))
    before=$(cpu_ticks)
    send "$work/$keys.json" "$count"
    after=$(cpu_ticks)
    awk -v t=$(( after - before )) -v hz="$hz" -v c="$count" 'BEGIN { print t / hz * 1e6 / c }' >> "$work/$keys.cpu"
  done
done

printf '%7s %9s %14s %10s %8s   (median of %d runs)\n' keys bytes "us a request" "ns a key" "÷ 1,000" "$runs"
base=$(median < "$work/1000.cpu")
for keys in "${sizes[@]}"; do
  awk -v k="$keys" -v b="$(stat -c %s "$work/$keys.json")" -v u="$(median < "$work/$keys.cpu")" -v base="$base" \
    'BEGIN { printf "%7d %9d %14.1f %10.1f %8.2f\n", k, b, u, u * 1000 / k, (u / k) / (base / 1000) }'
done

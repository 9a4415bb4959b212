#!/usr/bin/env bash
# Alerts sent through restarts: a stream of webhooks at RATE a second (default 100), each on
# a fresh connection as TradingView sends them, while the server is restarted RESTARTS times
# (default 3) with POST /restart; beside it KEEPALIVE clients (default 8) that each send one
# webhook after another on one kept-alive connection, as tunnel agents do; meanwhile another
# process tries to bind the port every millisecond. Prints how many alerts of each kind were
# answered, refused (connection refused) or failed (no answer, or not 200), their latency,
# and how often the port could be taken. Uses a private HOME and a free loopback port;
# needs python3. KEEP_LOG=path keeps the launcher's log there.
# Usage: bench/launcher/restart_alerts.sh [build-dir]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)

work=$(mktemp -d)
launcher_pid=
cleanup() {
  [[ -n "$launcher_pid" ]] && kill -9 "$launcher_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cp -r "$build/bin" "$work/bin"
rm -f "$work/bin"/brackenvolde.log*
mkdir -p "$work/home"
HOME="$work/home" "$work/bin/brackenvolde" --no-browser --port "$port" >"$work/out.txt" 2>&1 &
launcher_pid=$!
for _ in $(seq 200); do grep -qF "📋 Config:" "$work/bin/brackenvolde.log" 2>/dev/null && break; sleep 0.1; done

RATE=${RATE:-100} RESTARTS=${RESTARTS:-3} KEEPALIVE=${KEEPALIVE:-8} python3 - "$port" "$work/bin/brackenvolde.log" <<'PY'
import http.client, os, socket, statistics, sys, threading, time
port, log = int(sys.argv[1]), sys.argv[2]
rate, restarts = int(os.environ["RATE"]), int(os.environ["RESTARTS"])
keepalive = int(os.environ["KEEPALIVE"])
body = ('{"ticker": "MES1!", "price": 5234.5, "alert_name": "MES Long Entry", '
        '"time": "2026-12-15T14:30:00Z"}')
lock = threading.Lock()
tally = {"answered": 0, "refused": 0, "failed": 0}
latencies = []
reasons = []  # why each failed alert failed
done = threading.Event()

def send():
    start = time.monotonic()
    try:
        client = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
        client.request("POST", "/webhook", body, {"Content-Type": "application/json"})
        answer = client.getresponse()
        answer.read()
        outcome = "answered" if answer.status == 200 else "failed"
        why = f"status {answer.status}"
    except ConnectionRefusedError:
        outcome = "refused"
    except Exception as error:
        outcome = "failed"
        why = repr(error)
    with lock:
        tally[outcome] += 1
        if outcome == "failed":
            reasons.append(f"fresh, after {time.monotonic() - start:.3f} s: {why}")
        if outcome == "answered":
            latencies.append(time.monotonic() - start)

kept = {"answered": 0, "failed": 0, "connections": 0}
kept_latencies = []
def keep_sending():
    client = None
    while not done.is_set():
        start = time.monotonic()
        try:
            if client is None:
                client = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
                with lock:
                    kept["connections"] += 1
            client.request("POST", "/webhook", body, {"Content-Type": "application/json"})
            answer = client.getresponse()
            answer.read()
            outcome = "answered" if answer.status == 200 else "failed"
            why = f"status {answer.status}"
            if answer.getheader("Connection", "").lower() == "close":
                client.close()
                client = None
        except Exception as error:
            # No retry: a client does not send a POST again.
            outcome = "failed"
            why = repr(error)
            client.close()
            client = None
        with lock:
            kept[outcome] += 1
            if outcome == "failed":
                reasons.append(f"kept, after {time.monotonic() - start:.3f} s: {why}")
            if outcome == "answered":
                kept_latencies.append(time.monotonic() - start)
        time.sleep(0.02)

taken = 0
def take_port():
    global taken
    while not done.is_set():
        s = socket.socket()
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            s.bind(("127.0.0.1", port))
            taken += 1
        except OSError:
            pass
        s.close()
        time.sleep(0.001)

def restart_count():
    with open(log, encoding="utf-8", errors="replace") as f:
        return f.read().count("Restart signal detected")

senders = []
def stream():
    next_at = time.monotonic()
    while not done.is_set():
        t = threading.Thread(target=send)
        t.start()
        senders.append(t)
        next_at += 1 / rate
        time.sleep(max(0, next_at - time.monotonic()))

threads = [threading.Thread(target=take_port), threading.Thread(target=stream)]
threads += [threading.Thread(target=keep_sending) for _ in range(keepalive)]
for t in threads: t.start()
began = time.monotonic()
for i in range(1, restarts + 1):
    time.sleep(2)
    client = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    client.request("POST", "/restart")
    client.getresponse().read()
    while restart_count() < i:
        time.sleep(0.05)
time.sleep(3)
done.set()
for t in threads: t.join()
for t in senders: t.join()
elapsed = time.monotonic() - began
sent = sum(tally.values())
print(f"{sent} alerts in {elapsed:.1f} s ({sent / elapsed:.0f}/s) through {restarts} restarts")
print(f"answered {tally['answered']}, refused {tally['refused']}, failed {tally['failed']}")
if latencies:
    latencies.sort()
    print(f"latency, ms: median {1000 * statistics.median(latencies):.1f}, "
          f"p99 {1000 * latencies[int(0.99 * (len(latencies) - 1))]:.0f}, max {1000 * latencies[-1]:.0f}")
print(f"keep-alive: {kept['answered'] + kept['failed']} alerts on {kept['connections']} connections, "
      f"answered {kept['answered']}, failed {kept['failed']}")
if kept_latencies:
    kept_latencies.sort()
    print(f"keep-alive latency, ms: median {1000 * statistics.median(kept_latencies):.1f}, "
          f"p99 {1000 * kept_latencies[int(0.99 * (len(kept_latencies) - 1))]:.0f}, max {1000 * kept_latencies[-1]:.0f}")
print(f"times another process could bind the port: {taken}")
for reason in reasons:
    print(f"failed: {reason}")
PY
echo "alerts logged: $(grep -c '📨 Alert' "$work/bin/brackenvolde.log")"
# KEEP_LOG=path keeps the launcher's log, to see what a failed alert met.
[[ -n "${KEEP_LOG:-}" ]] && cp "$work/bin/brackenvolde.log" "$KEEP_LOG"
kill -TERM "$launcher_pid"; wait "$launcher_pid" || true; launcher_pid=

#!/usr/bin/env bash
# What a burst of connections with large headers leaves in the process's memory. The built
# launcher serves on a free loopback port with a private HOME; its resident size (VmRSS) is
# read at rest, while each burst holds its connections open, and once it has ended (its
# connections closed, two seconds after). The bursts, one after the other:
#   another account: `nobody` (through setpriv) opens CONNECTIONS connections, each sending
#     63 KiB of headers that never end, and holds them; then a second round;
#   this account: as many connections, each sending the same headers, then a whole
#     request with them, and closed.
# Run as root (setpriv needs it); needs /usr/bin/python3. ROUNDS rounds of each, medians printed.
# Usage: bench/server/burst_memory.sh [build-dir]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
connections=${CONNECTIONS:-2000}
rounds=${ROUNDS:-5}
[[ $(id -u) == 0 ]] || { echo "run as root: another account is played by nobody through setpriv" >&2; exit 1; }

work=$(mktemp -d)
chmod 755 "$work"
launcher_pid=
cleanup() {
  [[ -n "$launcher_pid" ]] && kill -9 "$launcher_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
median() { sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
rss_kb() { awk '/^VmRSS/ {print $2}' "/proc/$launcher_pid/status"; }

cp -r "$build/bin" "$work/bin"
mkdir -p "$work/home"
port=$(free_port)
HOME="$work/home" "$work/bin/brackenvolde" --no-browser --port "$port" >"$work/out.txt" 2>&1 &
launcher_pid=$!
until /usr/bin/python3 -c "import socket,sys; socket.create_connection(('127.0.0.1', $port), timeout=1)" 2>/dev/null; do
  sleep 0.2
done
sleep 2

# One burst: argv port, connections, whole ("whole": each sends a whole request and closes
# after its answer; else the headers never end and the connections are held until stdin
# closes). Prints "open" once every connection has sent its headers.
cat >"$work/burst.py" <<'EOF'
import resource, socket, sys
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
port, count, whole = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3] == "whole"
pad = b"X-Pad: " + b"a" * 1000 + b"\r\n"
head = b"GET /dashboard HTTP/1.1\r\nHost: localhost\r\n" + pad * 63
held = []
for _ in range(count):
    try:
        s = socket.create_connection(("127.0.0.1", port), timeout=5)
        s.sendall(head + (b"Connection: close\r\n\r\n" if whole else b""))
        held.append(s)
    except OSError:
        pass
if whole:
    for s in held:
        try:
            while s.recv(65536):
                pass
        except OSError:
            pass
        s.close()
    print("open", len(held), flush=True)
else:
    print("open", len(held), flush=True)
    sys.stdin.read()
EOF

as_nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)

# Warm the server up with a few of this account's alerts, so that its start is not counted.
for _ in 1 2 3; do
  /usr/bin/python3 "$work/burst.py" "$port" 20 whole >/dev/null
done
start=$(rss_kb)
echo "connections per burst: $connections; resident at rest: $start kB"

held_rss=()
after_rss=()
for ((i = 0; i < rounds; i++)); do
  coproc BURST { "${as_nobody[@]}" /usr/bin/python3 "$work/burst.py" "$port" "$connections" held; }
  read -r _ opened <&"${BURST[0]}"
  sleep 1
  held_rss+=("$(rss_kb)")
  exec {BURST[1]}>&-
  wait "$BURST_PID" || true
  sleep 2
  after_rss+=("$(rss_kb)")
  echo "another account, round $((i + 1)): $opened connections held: ${held_rss[-1]} kB; after: ${after_rss[-1]} kB"
done
echo "another account's burst: resident while held $(printf '%s\n' "${held_rss[@]}" | median) kB," \
  "after it ended $(printf '%s\n' "${after_rss[@]}" | median) kB (median of $rounds; $start kB at rest)"

own_rss=()
for ((i = 0; i < rounds; i++)); do
  /usr/bin/python3 "$work/burst.py" "$port" "$connections" whole >/dev/null
  sleep 2
  own_rss+=("$(rss_kb)")
  echo "this account, round $((i + 1)): after: ${own_rss[-1]} kB"
done
echo "this account's burst of whole requests with the same headers: resident after it ended" \
  "$(printf '%s\n' "${own_rss[@]}" | median) kB (median of $rounds)"

#!/usr/bin/env python3
"""Alerts beside slow clients: opens N slowloris connections (a header byte a second, never
ending the headers) and N connections whose headers announce a body that never comes, keeps
them open (a closed one is opened again), then sends ALERTS webhooks one after another, each
on a fresh connection, and prints the median and slowest answer time.
Usage: slow_client_alerts.py PORT [N] [ALERTS]"""
import resource
import socket
import statistics
import sys
import time

port = int(sys.argv[1])
count = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
alerts = int(sys.argv[3]) if len(sys.argv) > 3 else 50
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 2 * count + 256), hard))

BODY = b'{"ticker": "MES1!", "price": 5234.5, "alert_name": "MES Long Entry", "time": "2026-05-27T14:30:00Z"}'
NO_BODY = b"POST /webhook HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n\r\n"


def open_slow(kind):
    client = socket.create_connection(("127.0.0.1", port))
    client.setblocking(False)
    client.send(b"POST /webhook HTTP/1.1\r\n" if kind == "loris" else NO_BODY)
    return client


clients = {}
for i in range(count):
    for kind in ("loris", "nobody"):
        c = open_slow(kind)
        clients[c] = kind


def tend():
    """A byte for each slowloris; every closed connection replaced."""
    for c, kind in list(clients.items()):
        try:
            closed = c.recv(4096) == b""  # an answer or the close: either ends it
        except BlockingIOError:
            closed = False
        except OSError:
            closed = True
        try:
            if not closed and kind == "loris":
                c.send(b"X")
        except OSError:
            closed = True
        if closed:
            c.close()
            del clients[c]
            clients[open_slow(kind)] = kind


times = []
last_tend = 0.0
for n in range(alerts):
    if time.monotonic() - last_tend >= 1:
        tend()
        last_tend = time.monotonic()
    start = time.monotonic()
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        s.sendall(b"POST /webhook HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                  b"Connection: close\r\nContent-Length: %d\r\n\r\n" % len(BODY) + BODY)
        answer = b""
        while b"\r\n\r\n" not in answer:
            chunk = s.recv(4096)
            if not chunk:
                break
            answer += chunk
    times.append(time.monotonic() - start)
    if not answer.startswith(b"HTTP/1.1 200"):
        print("alert", n, "answered", answer[:40])
    time.sleep(0.1)

print(f"{count} slowloris + {count} no-body connections open; {alerts} alerts: "
      f"median {statistics.median(times) * 1000:.1f} ms, slowest {max(times) * 1000:.1f} ms")

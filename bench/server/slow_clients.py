#!/usr/bin/env python3
"""Keeps N slow clients on a server: each sends a request line, then one header line
every INTERVAL seconds and never ends its headers; a client the server cuts off is
replaced at once. With INTERVAL "idle", each client connects and sends nothing, and one
the server closes is replaced. Runs until killed.
Usage: slow_clients.py PORT [N] [INTERVAL|idle]"""
import resource
import select
import socket
import sys
import time

port = int(sys.argv[1])
count = int(sys.argv[2]) if len(sys.argv) > 2 else 16
idle = len(sys.argv) > 3 and sys.argv[3] == "idle"
interval = 1.0 if len(sys.argv) <= 3 or idle else float(sys.argv[3])

soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
if soft < count + 64:
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, count + 64), hard))


def open_client():
    client = socket.create_connection(("127.0.0.1", port))
    if not idle:
        client.sendall(b"POST /webhook HTTP/1.1\r\nHost: 127.0.0.1\r\n")
    return client


clients = [open_client() for _ in range(count)]
replaced = 0
if idle:
    poller = select.poll()
    by_fd = {}
    for client in clients:
        poller.register(client, select.POLLIN)
        by_fd[client.fileno()] = client
    while True:
        for fd, _ in poller.poll():
            poller.unregister(fd)
            by_fd.pop(fd).close()
            client = open_client()
            poller.register(client, select.POLLIN)
            by_fd[client.fileno()] = client
while True:
    time.sleep(interval)
    for i, client in enumerate(clients):
        try:
            client.sendall(b"X-Slow: 1\r\n")
        except OSError:
            client.close()
            clients[i] = open_client()
            replaced += 1

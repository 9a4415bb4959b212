#!/usr/bin/env python3
"""Keeps N slow clients on a server: each sends a request line, then one header line
every INTERVAL seconds and never ends its headers; a client the server cuts off is
replaced at once. Runs until killed. Usage: slow_clients.py PORT [N] [INTERVAL]"""
import socket
import sys
import time

port = int(sys.argv[1])
count = int(sys.argv[2]) if len(sys.argv) > 2 else 16
interval = float(sys.argv[3]) if len(sys.argv) > 3 else 1.0


def open_client():
    client = socket.create_connection(("127.0.0.1", port))
    client.sendall(b"POST /webhook HTTP/1.1\r\nHost: 127.0.0.1\r\n")
    return client


clients = [open_client() for _ in range(count)]
replaced = 0
while True:
    time.sleep(interval)
    for i, client in enumerate(clients):
        try:
            client.sendall(b"X-Slow: 1\r\n")
        except OSError:
            client.close()
            clients[i] = open_client()
            replaced += 1

"""A server component in Python, to copy: the launcher hosts it as it hosts the bundled one.

    brackenvolde --server-module examples/python_server/server_projectx_v2.py

It serves /setup and /dashboard, takes alerts on POST /webhook through normalize_alert and
asks the launcher for a restart on POST /restart. Standard library only, beside the
project's config_loader and alert_normalizer, which the launcher finds in BASE_DIR.
Like the bundled server, a real one should answer only this account's connections; this
one answers any on the loopback.
"""

import argparse
import html
import json
import os
import socket
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import config_loader
from alert_normalizer import normalize_alert

try:
    from brackenvolde_host import notify
except ImportError:  # run by python3 itself, outside the launcher

    def notify(summary, body=""):
        pass


# Read by the launcher without running this file: serve on its sockets (--listen-fd), so
# alerts sent during a restart wait for the next run rather than find the port closed.
BRACKENVOLDE_TAKES_LISTEN_FD = True

MAX_BODY_BYTES = 1024 * 1024
RESTART_MARKER = os.path.join(os.path.dirname(config_loader.DEFAULT_CONFIG_PATH), ".restart_requested")


class Bot:
    """What the pages show: the configuration, as loaded at the start of this run."""

    def __init__(self):
        self.alerts = 0
        self.lock = threading.Lock()
        self.restart = threading.Event()
        try:
            config_loader.init_config()
            self.problem = None
        except (ValueError, TypeError, OSError) as error:
            self.problem = str(error)
            print(f"⚠️ The configuration does not load, every alert is refused: {error}")
            notify("Brackenvolde refuses every alert", self.problem)

    def routing_names(self):
        return [account.get("name") for account in config_loader.get_order_routing_accounts()]

    def dashboard(self):
        if self.problem:
            return f"<p>The configuration does not load:</p><pre>{html.escape(self.problem)}</pre>"
        leader = config_loader.get_leader_account()
        rows = "".join(
            f"<li>{html.escape(str(account.get('name')))} ({html.escape(str(account.get('id')))})</li>"
            for account in config_loader.get_accounts()
        )
        return (
            f"<p>Leader: {html.escape(str(leader.get('name') if leader else None))}; "
            f"test mode: {config_loader.is_test_mode()}; alerts this run: {self.alerts}</p>"
            f"<ul>{rows}</ul>"
        )


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"  # keep-alive: every answer says its length
    disable_nagle_algorithm = True  # the body does not wait for the headers' acknowledgement
    server_version = "BrackenvoldePython/1"

    def do_GET(self):
        bot = self.server.bot
        if self.path == "/dashboard":
            self.page("Dashboard", bot.dashboard())
        elif self.path == "/setup":
            self.page("Setup", f"<p>Edit {html.escape(config_loader.DEFAULT_CONFIG_PATH)}, then restart.</p>"
                               '<form method="post" action="/restart"><button>Restart</button></form>')
        else:
            self.answer(404, {"error": "not found"})

    def do_POST(self):
        bot = self.server.bot
        if self.path == "/restart":
            self.answer(200, {"restarting": True})
            bot.restart.set()
        elif self.path.split("?")[0] == "/webhook":
            self.take_alert(bot)
        else:
            self.answer(404, {"error": "not found"})

    def take_alert(self, bot):
        length = int(self.headers.get("Content-Length") or 0)
        if length > MAX_BODY_BYTES:
            return self.answer(413, {"error": "body too large"})
        try:
            payload = json.loads(self.rfile.read(length))
        except ValueError as error:
            return self.answer(400, {"error": f"not JSON: {error}"})
        if bot.problem:
            return self.answer(503, {"error": "the configuration does not load"})
        record = normalize_alert(payload, self.headers.get("X-Alert-Source", "unknown"))
        with bot.lock:
            bot.alerts += 1
        print(f"📥 {record['source']}: {record['text']} → {', '.join(map(str, bot.routing_names())) or 'no account'}")
        self.answer(200, record)

    def answer(self, status, body):
        self.send(status, "application/json", json.dumps(body).encode())

    def page(self, title, body):
        text = f"<!doctype html><title>{title}</title><h1>Brackenvolde — {title}</h1>{body}"
        self.send(200, "text/html; charset=utf-8", text.encode())

    def send(self, status, content_type, data):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def log_message(self, format, *args):
        pass  # one line an alert is enough


def listening_sockets(options):
    """The launcher's sockets, each this run's own to close; or, run alone, the port."""
    if options.listen_fd:
        return [socket.socket(fileno=fd) for fd in options.listen_fd]
    return [socket.create_server(("127.0.0.1", options.port))]


def make_server(listening, bot):
    server = ThreadingHTTPServer(listening.getsockname()[:2], Handler, bind_and_activate=False)
    server.socket.close()
    server.socket, server.address_family, server.bot = listening, listening.family, bot
    return server


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=5555)
    parser.add_argument("--listen-fd", type=int, action="append", default=[])
    parser.add_argument("--no-browser", action="store_true")
    options, _ = parser.parse_known_args()
    bot = Bot()
    servers = [make_server(listening, bot) for listening in listening_sockets(options)]
    for server in servers:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print(f"🐍 Python server on port {options.port}")
    bot.restart.wait()
    # Stop taking connections and finish those taken; the next run answers those that wait.
    for server in servers:
        server.shutdown()
        server.server_close()
    open(RESTART_MARKER, "a").close()
    print("🔄 Restart requested")


if __name__ == "__main__":
    sys.exit(main())

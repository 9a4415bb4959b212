#!/usr/bin/python3
"""What the Python host costs, measured through the built launcher.

Start-up: from starting the launcher to the first answer of GET /setup and to "✅ Server
ready" in its log, for the bundled native server, a bare Python component (it only answers
on the launcher's sockets: the host's and the interpreter's own cost) and the example
component (examples/python_server, which also imports http.server and the project's Python
modules); beside them, /usr/bin/python3 -c pass, the interpreter's own start.

Throughput: small TradingView webhooks, kept-alive, with wrk on loopback, against the
bundled server and the example.

Each launcher runs in a fresh copy of bin/, with a private HOME, on a free loopback port.
The example is left out when the Python modules are not built in bin/. Needs wrk.
Usage: bench/launcher/python_host_cost.py [build-dir]
RUNS (default 9) start-ups each; WRK_RUNS (default 3) of WRK_SECONDS (default 10) each,
at WRK_CONNECTIONS (default 8).
"""

import glob
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(SOURCE, "build"))
RUNS = int(os.environ.get("RUNS", "9"))
WRK_RUNS = int(os.environ.get("WRK_RUNS", "3"))
WRK_SECONDS = int(os.environ.get("WRK_SECONDS", "10"))
WRK_CONNECTIONS = int(os.environ.get("WRK_CONNECTIONS", "8"))
READY = "✅ Server ready".encode()
WEBHOOK = '{"ticker": "MES1!", "price": 5234.5, "alert_name": "MES Long Entry", "time": "2026-05-27T14:30:00Z"}'

BARE_COMPONENT = """
import socket, sys
BRACKENVOLDE_TAKES_LISTEN_FD = True
fds = [int(sys.argv[i + 1]) for i, arg in enumerate(sys.argv) if arg == "--listen-fd"]
server = socket.socket(fileno=fds[0])
answer = b"HTTP/1.1 200 OK\\r\\nContent-Length: 2\\r\\nConnection: close\\r\\n\\r\\nok"
while True:
    connection, _ = server.accept()
    connection.recv(65536)
    connection.sendall(answer)
    connection.close()
"""


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Launcher:
    """A launcher in a fresh copy of bin/ with a private HOME; component: --server-module."""

    def __init__(self, work, component=None):
        self.bin = os.path.join(work, "bin")
        shutil.rmtree(self.bin, ignore_errors=True)
        shutil.copytree(os.path.join(BUILD, "bin"), self.bin, ignore=shutil.ignore_patterns("brackenvolde.log*"))
        home = os.path.join(work, "home")
        shutil.rmtree(home, ignore_errors=True)
        os.makedirs(home)
        self.port = free_port()
        self.log = os.path.join(self.bin, "brackenvolde.log")
        arguments = [os.path.join(self.bin, "brackenvolde"), "--no-browser", "--port", str(self.port)]
        if component:
            arguments += ["--server-module", component]
        self.started = time.perf_counter()
        self.process = subprocess.Popen(arguments, env=dict(os.environ, HOME=home),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def first_answer(self):
        """Seconds from the start to the first answer of GET /setup."""
        url = f"http://127.0.0.1:{self.port}/setup"
        while True:
            try:
                urllib.request.urlopen(url, timeout=20).read()
                return time.perf_counter() - self.started
            except ConnectionRefusedError:
                time.sleep(0.001)
            except urllib.error.URLError as error:
                if not isinstance(error.reason, ConnectionRefusedError):
                    raise
                time.sleep(0.001)

    def ready(self):
        """Seconds from the start to the line "✅ Server ready" in the log."""
        deadline = time.perf_counter() + 30
        while time.perf_counter() < deadline:
            try:
                with open(self.log, "rb") as log:
                    if READY in log.read():
                        return time.perf_counter() - self.started
            except FileNotFoundError:
                pass
            time.sleep(0.001)
        raise RuntimeError("no ready line in " + self.log)

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        self.process.wait(timeout=10)


def milliseconds(values):
    return f"median {statistics.median(values) * 1000:7.1f} ms  (" + " ".join(f"{v * 1000:.0f}" for v in values) + ")"


def start_up(work, name, component):
    answers, readies = [], []
    for run in range(RUNS + 1):  # the first warms the page cache and is not counted
        launcher = Launcher(work, component)
        try:
            answer, ready = launcher.first_answer(), launcher.ready()
        finally:
            launcher.stop()
        if run > 0:
            answers.append(answer)
            readies.append(ready)
    print(f"{name:<22} first answer {milliseconds(answers)}")
    print(f"{'':<22} ready line   {milliseconds(readies)}")


def interpreter_start():
    times = []
    for run in range(RUNS + 1):
        started = time.perf_counter()
        subprocess.run(["/usr/bin/python3", "-c", "pass"], check=True)
        if run > 0:
            times.append(time.perf_counter() - started)
    print(f"{'python3 -c pass':<22} exits        {milliseconds(times)}")


def throughput(work, name, component):
    script = os.path.join(work, "post.lua")
    with open(script, "w") as lua:
        lua.write('wrk.method = "POST"\nwrk.headers["Content-Type"] = "application/json"\n'
                  f"wrk.body = '{WEBHOOK}'\n")
    launcher = Launcher(work, component)
    try:
        launcher.first_answer()
        rates = []
        for _ in range(WRK_RUNS):
            out = subprocess.run(["wrk", "-t2", f"-c{WRK_CONNECTIONS}", f"-d{WRK_SECONDS}s", "--latency", "-s", script,
                                  f"http://127.0.0.1:{launcher.port}/webhook"],
                                 check=True, capture_output=True, text=True).stdout
            rates.append(float(next(line.split()[1] for line in out.splitlines() if line.startswith("Requests/sec"))))
            if "Non-2xx" in out:
                raise RuntimeError(f"{name}: webhooks refused:\n{out}")
    finally:
        launcher.stop()
    print(f"{name:<22} webhooks/s   median {statistics.median(rates):9.0f}  (" + " ".join(f"{r:.0f}" for r in rates) + ")")


def main():
    example = os.path.join(SOURCE, "examples", "python_server", "server_projectx_v2.py")
    modules = all(os.path.exists(os.path.join(BUILD, "bin", name, "__init__.py"))
                  or glob.glob(os.path.join(BUILD, "bin", name + ".*")) for name in ("config_loader", "alert_normalizer"))
    with tempfile.TemporaryDirectory() as work:
        bare = os.path.join(work, "component", "bare.py")
        os.makedirs(os.path.dirname(bare))
        with open(bare, "w") as source:
            source.write(BARE_COMPONENT)
        print(f"== start-up, {RUNS} runs each")
        start_up(work, "bundled native server", None)
        start_up(work, "bare Python component", bare)
        if modules:
            start_up(work, "example component", example)
        else:
            print("example component      left out: the Python modules are not built in bin/")
        interpreter_start()
        print(f"== webhooks, wrk -t2 -c{WRK_CONNECTIONS}, {WRK_RUNS} runs of {WRK_SECONDS} s")
        throughput(work, "bundled native server", None)
        if modules:
            throughput(work, "example component", example)


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Times the Python modules config_loader and alert_normalizer against a plain-Python
implementation of the same rules (reference.py), and against the floor of the alert record:
a Python function that only builds the four-key record and its metadata from a small payload.

    /usr/bin/python3 bench/python/bench_modules.py [BUILD_DIR] [ROUNDS]

BUILD_DIR (default build) must hold the modules (bin/) and make_alert_corpus (bench/, built
with the benchmarks). Every case runs ROUNDS times (default 15), the cases interleaved, and
the median is printed, in CPU time of this process (time.process_time_ns), so that other
work on a shared machine weighs less; wall-clock medians are printed beside it. Before
timing, the reference's results are checked against the modules' on every input timed.
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

build = sys.argv[1] if len(sys.argv) > 1 else "build"
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 15
sys.path.insert(0, os.path.join(build, "bin"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import alert_normalizer  # noqa: E402
import config_loader  # noqa: E402
import reference  # noqa: E402

SMALL = {"ticker": "MES1!", "price": 5234.5, "alert_name": "MES Long Entry",
         "time": "2026-05-27T14:30:00Z", "exchange": "CME"}
DISCORD = {"text": "MES Long @ 5234.50 \u2014 Kestrow", "timestamp": "2026-05-27T14:30:00Z",
           "source": "discord"}
EXCHANGE_ONLY = {"exchange": "CME"}


def record_floor(data):
    """Python's own cost of the record: the four keys and the metadata, nothing decided."""
    return {"text": "MES1! BUY @ 5234.5 \u2014 MES Long Entry", "timestamp": data["time"],
            "source": "tradingview",
            "metadata": {"original": data, "ticker": data["ticker"], "price": data["price"],
                         "direction": "buy", "alert_name": data["alert_name"]}}


def corpus(count):
    made = subprocess.run([os.path.join(build, "bench", "make_alert_corpus"), str(count)],
                          check=True, capture_output=True, text=True)
    return [json.loads(line) for line in made.stdout.splitlines()]


def config_files(folder):
    """The default configuration saved, and the same with 50 ProjectX accounts."""
    defaults = config_loader.load_config(os.path.join(folder, "none", "config.json")).to_dict()
    default_file = os.path.join(folder, "default.json")
    config_loader.save_config(defaults, default_file)
    projectx = defaults["brokers"]["projectx"]
    projectx["enabled"] = True
    projectx["accounts"] = [
        {"id": 100000 + i, "name": f"Account {i}", "enabled": i % 7 != 3, "leader": i == 10,
         "follower": i % 2 == 1, "credentials_file": f"~/.config/projectx/acct{i}.json"}
        for i in range(50)]
    accounts_file = os.path.join(folder, "accounts50.json")
    config_loader.save_config(defaults, accounts_file)
    return {"no file": os.path.join(folder, "missing", "config.json"),
            "default file": default_file, "50 accounts": accounts_file}


def check(mixed, files):
    """The reference must give what the modules give, or the comparison means nothing."""
    hints = ("webhook", "discord", "")
    for i, payload in enumerate([SMALL, DISCORD, EXCHANGE_ONLY] + mixed):
        hint = hints[i % len(hints)]
        want = alert_normalizer.normalize_alert(payload, hint)
        got = reference.normalize_alert(payload, hint)
        if got != want:
            sys.exit(f"reference differs on {payload!r} ({hint!r}):\n  {got!r}\n  {want!r}")
    defaults = config_loader.DEFAULTS
    for name, path in files.items():
        want = config_loader.load_config(path).to_dict()
        got = reference.load_config(path, defaults).to_dict()
        if got != want:
            sys.exit(f"reference differs on the configuration '{name}'")


def per_call(function, inputs, repeat):
    """CPU and wall nanoseconds per call of function over inputs, repeat times."""
    cpu, wall = time.process_time_ns(), time.perf_counter_ns()
    for _ in range(repeat):
        for item in inputs:
            function(item)
    calls = repeat * len(inputs)
    return ((time.process_time_ns() - cpu) / calls, (time.perf_counter_ns() - wall) / calls)


def main():
    mixed = corpus(2000)
    with tempfile.TemporaryDirectory(prefix="bv-bench-python-") as folder:
        files = config_files(folder)
        check(mixed, files)
        module_normalize = alert_normalizer.normalize_alert
        plain_normalize = reference.normalize_alert
        defaults = config_loader.DEFAULTS
        cases = [
            # name, function, inputs, repeat
            ("alert record floor (small payload)", record_floor, [SMALL], 20000),
            ("normalize_alert small TradingView: module", module_normalize, [SMALL], 20000),
            ("normalize_alert small TradingView: plain Python", plain_normalize, [SMALL], 4000),
            ("normalize_alert mixed corpus: module", module_normalize, mixed, 10),
            ("normalize_alert mixed corpus: plain Python", plain_normalize, mixed, 2),
            ("  breakdown: Discord payload (call, mapping, record)", module_normalize, [DISCORD], 20000),
            ("  breakdown: TradingView, only 'exchange' (+ metadata, empty rules)",
             module_normalize, [EXCHANGE_ONLY], 20000),
            ("  breakdown: empty call (len)", len, [SMALL], 20000),
        ]
        for name, path in files.items():
            cases.append((f"load_config {name}: module", config_loader.load_config, [path], 200))
            cases.append((f"load_config {name}: plain Python",
                          lambda p: reference.load_config(p, defaults), [path], 40))
        results = {case[0]: ([], []) for case in cases}
        for _ in range(rounds):
            for name, function, inputs, repeat in cases:
                cpu, wall = per_call(function, inputs, repeat)
                results[name][0].append(cpu)
                results[name][1].append(wall)
    medians = {name: (statistics.median(c), statistics.median(w)) for name, (c, w) in results.items()}
    print(f"medians of {rounds} rounds, ns per call (CPU / wall)")
    for name, (cpu, wall) in medians.items():
        print(f"{name:70s} {cpu:10.0f} {wall:10.0f}")

    def ratio(a, b):
        return medians[a][0] / medians[b][0]

    floor = "alert record floor (small payload)"
    print()
    print(f"small TradingView: module / floor = {ratio('normalize_alert small TradingView: module', floor):.2f}; "
          f"plain / module = {ratio('normalize_alert small TradingView: plain Python', 'normalize_alert small TradingView: module'):.1f}")
    print(f"mixed corpus: plain / module = {ratio('normalize_alert mixed corpus: plain Python', 'normalize_alert mixed corpus: module'):.1f}")
    for name in files:
        print(f"load_config {name}: plain / module = "
              f"{ratio(f'load_config {name}: plain Python', f'load_config {name}: module'):.1f}")


main()

#!/usr/bin/env python3
"""A plain Python reading of what brackenvolde-alert --lines does, to compare CPU against:
each line is parsed with json.loads, mapped (TradingView, Discord or generic, by keys),
given a direction by the same three regular-expression tables, a text and an ISO time, and
written back with json.dumps, the payload echoed as metadata.original. It leaves out the
rarer steps of the real rules (template hints, every timestamp form, depth bounds), so it
does no more work than a full implementation would: a lower bound of Python's cost.
Usage: lines_reference.py < payloads.jsonl > records.jsonl"""
import datetime
import json
import re
import sys

TABLES = [
    ("buy", re.compile(r"\bbuy\b|\blong\b|\bbullish\b|\bentry\s+long\b|\bgo\s+long\b|"
                       r"\blong\s+entry\b|\bbuy\s+signal\b")),
    ("sell", re.compile(r"\bsell\b|\bshort\b|\bbearish\b|\bentry\s+short\b|\bgo\s+short\b|"
                        r"\bshort\s+entry\b|\bsell\s+signal\b")),
    ("flat", re.compile(r"\bflatten\b|\bclose\b|\bexit\b|\bflat\b|\bclose\s+all\b|\bexit\s+all\b")),
]


def direction(name):
    tested = str(name).lower() if name else ""
    for table, pattern in TABLES:
        if tested and pattern.search(tested):
            return table
    return "unknown"


def timestamp(value):
    try:
        if isinstance(value, (int, float)) and not isinstance(value, bool):
            seconds = value / 1000 if value > 1e11 else value
            moment = datetime.datetime.fromtimestamp(seconds, datetime.timezone.utc)
        elif isinstance(value, str) and value:
            moment = datetime.datetime.fromisoformat(value.replace("Z", "+00:00"))
        else:
            moment = datetime.datetime.now(datetime.timezone.utc)
    except (ValueError, OverflowError, OSError):
        moment = datetime.datetime.now(datetime.timezone.utc)
    return moment.strftime("%Y-%m-%dT%H:%M:%S.%fZ")


def normalize(payload):
    if "ticker" in payload:
        name = payload.get("alert_name") or payload.get("alert")
        side = direction(name)
        price = payload.get("price") or payload.get("close")
        return {"text": "%s %s @ %s \u2014 %s" % (payload.get("ticker"), side.upper(), price, name),
                "timestamp": timestamp(payload.get("time") or payload.get("timestamp")),
                "source": "tradingview",
                "metadata": {"original": payload, "ticker": payload.get("ticker"), "price": price,
                             "direction": side, "alert_name": name}}
    if "text" in payload:
        return {"text": str(payload["text"]), "timestamp": timestamp(payload.get("timestamp")),
                "source": payload.get("source", "discord"), "metadata": {"original": payload}}
    return {"text": str(payload.get("message") or payload.get("alert") or ""),
            "timestamp": timestamp(payload.get("time") or payload.get("timestamp")),
            "source": "webhook", "metadata": {"original": payload}}


def main():
    out = sys.stdout
    for number, line in enumerate(sys.stdin, 1):
        try:
            payload = json.loads(line)
            if not isinstance(payload, dict):
                raise TypeError("payload is not a JSON object")
            out.write(json.dumps(normalize(payload), separators=(",", ":")) + "\n")
        except (ValueError, TypeError) as error:
            out.write(json.dumps({"error": "line %d: %s" % (number, error)}) + "\n")


main()

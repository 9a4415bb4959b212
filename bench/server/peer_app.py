"""The Python peer of the webhook benchmark: a Flask app doing the bundled server's job for a
webhook (read the JSON body, find the direction in the alert name, answer a short
acknowledgement), served by gunicorn. Run by compare_peer.sh, never by the tests."""
import re
from datetime import datetime, timezone

from flask import Flask, jsonify, request

app = Flask(__name__)
TABLES = [("buy", re.compile(r"\b(buy|long)\b", re.I)), ("sell", re.compile(r"\b(sell|short)\b", re.I)),
          ("flat", re.compile(r"\b(flat|exit|close)\b", re.I))]


@app.post("/webhook")
def webhook():
    payload = request.get_json(force=True, silent=True)
    if not isinstance(payload, dict):
        return jsonify(error="body is not a JSON object"), 400
    name = str(payload.get("alert_name", ""))
    direction = next((word for word, table in TABLES if table.search(name)), None)
    text = f"{payload.get('ticker', '')} {(direction or '').upper()} @ {payload.get('price', '')} — {name}"
    stamp = datetime.now(timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
    return jsonify(text=text, direction=direction, timestamp=payload.get("time", stamp), source="tradingview")

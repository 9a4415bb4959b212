"""Turns trade alerts into one internal alert record {text, timestamp, source, metadata}:
TradingView webhook payloads, Discord messages relayed by the browser extension, and any
other JSON object.

This is the alert library the server uses (libbv_alerts), called through a native module:
every rule runs in that one implementation.

    from alert_normalizer import normalize_alert
    record = normalize_alert({"ticker": "MES1!", "price": 5234.5,
                              "alert_name": "MES Long Entry"}, "tradingview")
    record["text"]                     # 'MES1! BUY @ 5234.5 — MES Long Entry'
    record["metadata"]["direction"]    # 'buy'

Run as a program (python3 -m alert_normalizer) it normalizes two built-in samples and
prints them.
"""
from ._alert_normalizer import (
    BUY_PATTERNS,
    FLAT_PATTERNS,
    SELL_PATTERNS,
    AlertNormalizer,
    get_normalizer,
    normalize_alert,
)

__all__ = [
    "BUY_PATTERNS",
    "FLAT_PATTERNS",
    "SELL_PATTERNS",
    "AlertNormalizer",
    "get_normalizer",
    "normalize_alert",
]

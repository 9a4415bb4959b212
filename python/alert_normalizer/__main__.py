"""python3 -m alert_normalizer: normalizes the two built-in samples and prints each with its
record, in the configuration file's text form (what brackenvolde-alert prints without
arguments)."""
import json

from alert_normalizer import normalize_alert

SAMPLES = (
    ("TradingView input:", {"ticker": "MES1!", "price": 5234.5, "alert_name": "MES Long Entry",
                            "time": "2026-05-27T14:30:00Z", "exchange": "CME"}),
    ("Discord input:", {"text": "MES Long @ 5234.50 \u2014 Kestrow",
                        "timestamp": "2026-05-27T14:30:00Z", "source": "discord"}),
)


def text_form(value):
    # Two-space indentation, one member a line, non-ASCII as \u escapes: json's writer with
    # these settings writes that form.
    return json.dumps(value, indent=2, ensure_ascii=True)


def main():
    parts = []
    for heading, sample in SAMPLES:
        parts.append(f"{heading}\n{text_form(sample)}\n\nNormalized:\n"
                     f"{text_form(normalize_alert(sample))}\n")
    print(f"\n{'=' * 60}\n\n".join(parts), end="")


if __name__ == "__main__":
    main()

"""alert_normalizer as a server component written in Python uses it: the direction, text and
timestamp rules, the three mappings, the record's shape, errors, and many threads at once."""
import threading

import pytest

import alert_normalizer
from alert_normalizer import AlertNormalizer, get_normalizer, normalize_alert
from support import SOURCE_DIR, run_program, run_python

BUY = (r"\bbuy\b", r"\blong\b", r"\bbullish\b", r"\bentry\s+long\b", r"\bgo\s+long\b",
       r"\blong\s+entry\b", r"\bbuy\s+signal\b")
SELL = (r"\bsell\b", r"\bshort\b", r"\bbearish\b", r"\bentry\s+short\b", r"\bgo\s+short\b",
        r"\bshort\s+entry\b", r"\bsell\s+signal\b")
FLAT = (r"\bflatten\b", r"\bclose\b", r"\bexit\b", r"\bflat\b", r"\bclose\s+all\b",
        r"\bexit\s+all\b")


def test_pattern_tables_are_the_modules_and_the_classs():
    for name, table in (("BUY_PATTERNS", BUY), ("SELL_PATTERNS", SELL), ("FLAT_PATTERNS", FLAT)):
        assert getattr(alert_normalizer, name) == table
        assert getattr(AlertNormalizer, name) == table
        assert getattr(get_normalizer(), name) == table


def test_the_process_wide_normalizer_is_one_and_a_new_one_gives_the_same_records():
    assert get_normalizer() is get_normalizer()
    assert isinstance(get_normalizer(), AlertNormalizer)
    own = AlertNormalizer()
    assert own is not get_normalizer()
    payload = {"ticker": "ES", "alert": "go short", "close": 1}
    assert own.normalize(payload, "webhook") == normalize_alert(payload, "webhook")


@pytest.mark.parametrize("text,want", [
    ("MES Long Entry", "buy"), ("GO SHORT NOW", "sell"), ("Exit all", "flat"),
    ("longs only", "unknown"), ("long_entry", "unknown"), ("1long", "unknown"),
    ("Close long", "buy"), ("Flatten short", "sell"), ("go\u3000long", "buy"),
    ("LONG\u00c9", "unknown"), (0, "unknown"), ("", "unknown"), (None, "unknown"),
    (["buy"], "buy"),
])
def test_detect_direction(text, want):
    assert get_normalizer()._detect_direction(text) == want


@pytest.mark.parametrize("ticker,direction,price,alert_name,want", [
    ("MES1!", "buy", 5234.5, "MES Long Entry", "MES1! BUY @ 5234.5 \u2014 MES Long Entry"),
    ("", "unknown", 0, "Alert", " \u2014 Alert"),
    ("ES", "flat", "", "", "ES FLAT"),
    ("NQ", "sell", "5234.50", None, "NQ SELL @ 5234.50"),
    ("NQ", "sell", 20, 7, "NQ SELL @ 20 \u2014 7"),
    ("ES", "buy", 1e16, "", "ES BUY @ 1e+16"),
    ("ES", "buy", 50.0, "", "ES BUY @ 50.0"),
])
def test_build_alert_text(ticker, direction, price, alert_name, want):
    assert get_normalizer()._build_alert_text(ticker, direction, price, alert_name) == want


@pytest.mark.parametrize("time,want", [
    (0, None), ("", None), ("0", "1970-01-01T00:00:00Z"), (0.5, "1970-01-01T00:00:00.500000Z"),
    (1716820200, "2024-05-27T14:30:00Z"), (" 1716820200 ", "2024-05-27T14:30:00Z"),
    (1716820200123, "2024-05-27T14:30:00.123000Z"), ("1716820200123", "2024-05-27T14:30:00.123000Z"),
    (1000000000000, "1000000000000"),
    ("2026-05-27 14:30:00", "2026-05-27T14:30:00Z"), ("2026-5-7 9:05:00", "2026-05-07T09:05:00Z"),
    ("2026-05-27T14:30:00Z", "2026-05-27T14:30:00Z"), ("Tuesday", "Tuesday"),
    ("27/05/2026", "27/05/2026"), ("nan", "nan"), ("inf", "inf"),
])
def test_parse_timestamp(time, want):
    assert get_normalizer()._parse_timestamp(time) == want


def record(text, timestamp, source, original, **tradingview):
    metadata = {"original": original, **tradingview}
    return {"text": text, "timestamp": timestamp, "source": source, "metadata": metadata}


DEMO_TV = {"ticker": "MES1!", "price": 5234.5, "alert_name": "MES Long Entry",
           "time": "2026-05-27T14:30:00Z", "exchange": "CME"}
DEMO_DISCORD = {"text": "MES Long @ 5234.50 \u2014 Kestrow", "timestamp": "2026-05-27T14:30:00Z",
                "source": "discord"}
NQ = {"ticker": "NQ", "close": 20, "alert": "Short signal"}
ES_NULL_PRICE = {"ticker": "ES", "price": None, "close": 50}

NORMALIZE_CASES = [
    ("TradingView sample", DEMO_TV, "unknown",
     record("MES1! BUY @ 5234.5 \u2014 MES Long Entry", "2026-05-27T14:30:00Z", "tradingview",
            DEMO_TV, ticker="MES1!", price=5234.5, direction="buy", alert_name="MES Long Entry")),
    ("Discord sample", DEMO_DISCORD, "unknown",
     record(DEMO_DISCORD["text"], "2026-05-27T14:30:00Z", "discord", DEMO_DISCORD)),
    ("close and alert stand for price and alert name", NQ, "unknown",
     record("NQ SELL @ 20 \u2014 Short signal", None, "tradingview", NQ, ticker="NQ", price=20,
            direction="sell", alert_name="Short signal")),
    ("a null price is present", ES_NULL_PRICE, "unknown",
     record("ES", None, "tradingview", ES_NULL_PRICE, ticker="ES", price=None,
            direction="unknown", alert_name="")),
    ("only exchange", {"exchange": "CME"}, "unknown",
     record("", None, "tradingview", {"exchange": "CME"}, ticker="", price=0,
            direction="unknown", alert_name="")),
    ("text and source go to Discord", {"text": "hi", "source": "telegram"}, "unknown",
     record("hi", None, "telegram", {"text": "hi", "source": "telegram"})),
    ("a message without hint", {"message": "m"}, "unknown", record("m", None, "unknown", {"message": "m"})),
    ("a message with a hint", {"message": "m"}, "Webhook", record("m", None, "webhook", {"message": "m"})),
    ("an empty hint", {"message": "m"}, "", record("m", None, "unknown", {"message": "m"})),
    ("None for the hint", {"message": "m"}, None, record("m", None, "unknown", {"message": "m"})),
    ("the hint picks TradingView", {"text": "Go long"}, "TradingView",
     record("", None, "tradingview", {"text": "Go long"}, ticker="", price=0,
            direction="unknown", alert_name="")),
    ("the hint picks Discord", {"message": "m"}, "DISCORD", record("", None, "discord", {"message": "m"})),
    ("a generic time passes unparsed", {"alert": "a", "time": "yesterday"}, "unknown",
     record("a", "yesterday", "unknown", {"alert": "a", "time": "yesterday"})),
    ("text before message before alert", {"alert": "c", "message": "b", "text": None}, "x",
     record(None, None, "x", {"alert": "c", "message": "b", "text": None})),
    ("a number as time", {"ticker": "ES", "time": 1716820200}, "unknown",
     record("ES", "2024-05-27T14:30:00Z", "tradingview", {"ticker": "ES", "time": 1716820200},
            ticker="ES", price=0, direction="unknown", alert_name="")),
]


@pytest.mark.parametrize("name,payload,hint,want", NORMALIZE_CASES, ids=[c[0] for c in NORMALIZE_CASES])
def test_normalize_alert(name, payload, hint, want):
    got = normalize_alert(payload, hint)
    assert got == want
    assert list(got) == ["text", "timestamp", "source", "metadata"]
    assert list(got["metadata"]) == list(want["metadata"])
    assert normalize_alert(data=payload, source_hint=hint) == want
    assert get_normalizer().normalize(payload, hint) == want


def test_the_record_holds_the_callers_own_values():
    payload = {"ticker": "ES", "price": 5234.25, "alert_name": "Long", "time": "2026-05-27T14:30:00Z",
               "notes": ["kept"]}
    got = normalize_alert(payload)
    assert got["metadata"]["original"] is payload
    for key in ("ticker", "price", "alert_name"):
        assert got["metadata"][key] is payload[key]
    assert got["timestamp"] is payload["time"]  # a text kept unchanged is the payload's own
    discord = {"text": "hi", "source": "x", "timestamp": 5}
    got = normalize_alert(discord)
    assert got["text"] is discord["text"] and got["timestamp"] is discord["timestamp"]
    assert got["metadata"]["original"] is discord


def test_private_mappings_take_any_payload():
    normalizer = get_normalizer()
    payload = {"text": "Go long", "source": "x"}
    tradingview = normalizer._normalize_tradingview(payload)
    assert tradingview["source"] == "tradingview" and tradingview["metadata"]["original"] is payload
    assert normalizer._normalize_discord({"message": "m"}) == record("", None, "discord", {"message": "m"})
    assert normalizer._normalize_generic({"message": "m"}, "feed") == record("m", None, "feed", {"message": "m"})
    assert normalizer._detect_source({"exchange": 1}, "x") == "tradingview"
    assert normalizer._detect_source({"text": 1, "source": 2}, "x") == "discord"
    assert normalizer._detect_source({}, "Feed") == "feed"
    assert normalizer._detect_source({}, "") == "unknown"


@pytest.mark.parametrize("call,error,message", [
    (lambda: normalize_alert({"ticker": 5}), TypeError, "alert ticker must be a string, not number"),
    (lambda: normalize_alert({"ticker": ["ES"], "price": 1}), TypeError, "alert ticker must be a string, not array"),
    (lambda: normalize_alert([1]), TypeError, "alert payload must be a JSON object, not array"),
    (lambda: normalize_alert("x"), TypeError, "alert payload must be a JSON object, not string"),
    (lambda: normalize_alert(None), TypeError, "alert payload must be a JSON object, not null"),
    (lambda: normalize_alert((1,)), TypeError, "data: tuple is not a JSON value (a list is)"),
    (lambda: normalize_alert([(1,), {1}]), TypeError, "alert payload must be a JSON object, not array"),
    (lambda: normalize_alert(1.5), TypeError, "alert payload must be a JSON object, not number"),
    (lambda: normalize_alert({"ticker": "ES", "alert_name": {1, 2}}), TypeError,
     "data['alert_name']: set is not a JSON value"),
    (lambda: normalize_alert({"ticker": "ES", "price": float("nan")}), ValueError,
     "data['price']: nan is not a JSON number"),
    (lambda: normalize_alert({"ticker": "ES", "time": [b"x"]}), TypeError,
     "data['time'][0]: bytes is not a JSON value"),
    (lambda: normalize_alert({"message": "m"}, 5), TypeError, "source_hint must be a str, not int"),
    (lambda: normalize_alert(), TypeError, "normalize_alert() missing required argument 'data' (pos 1)"),
    (lambda: normalize_alert({}, "x", 3), TypeError,
     "normalize_alert() takes at most 2 positional arguments (3 given)"),
    (lambda: normalize_alert({}, hint="x"), TypeError,
     "normalize_alert() got an unexpected keyword argument 'hint'"),
    (lambda: normalize_alert({}, data={}), TypeError,
     "normalize_alert() got multiple values for argument 'data'"),
    (lambda: get_normalizer()._build_alert_text(1, "buy", 0, ""), TypeError,
     "alert ticker must be a string, not number"),
    (lambda: get_normalizer()._detect_source([], "x"), TypeError,
     "alert payload must be a JSON object, not array"),
], ids=["ticker number", "ticker array", "list payload", "str payload", "None payload",
        "tuple payload", "list of odd values", "float payload", "set alert name", "nan price", "bytes in time", "hint not str",
        "no data", "three arguments", "unknown keyword", "data twice", "private text",
        "private source"])
def test_errors(call, error, message):
    with pytest.raises(error) as raised:
        call()
    assert str(raised.value) == message


def test_members_the_mapping_does_not_read_are_not_converted():
    payload = {"message": "m", "extra": {1, 2}, "raw": b"bytes", "n": float("nan")}
    got = normalize_alert(payload)
    assert got["metadata"]["original"] is payload and got["text"] == "m"


def test_many_threads_normalize_at_once():
    names = ["MES Long Entry", "Short signal", "Exit all", "Trend check", "x " * 3000 + "go long"]
    payloads = []
    for i in range(60):
        name = names[i % len(names)]
        payloads += [{"ticker": f"T{i}", "price": i + 0.5, "alert_name": name, "time": 1716820200 + i},
                     {"text": name, "source": f"s{i}", "timestamp": i},
                     {"message": name, "time": "2026-5-7 9:05:00"}]
    want = [normalize_alert(p, "webhook") for p in payloads]
    barrier = threading.Barrier(8)
    failures = []

    def run():
        barrier.wait()
        for _ in range(20):
            got = [normalize_alert(p, "webhook") for p in payloads]
            if got != want:
                failures.append(got)

    threads = [threading.Thread(target=run) for _ in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(120)
    assert not any(thread.is_alive() for thread in threads)
    assert failures == []


def test_first_use_from_many_threads_gives_one_normalizer():
    run = run_python(
        "import threading, alert_normalizer as a\n"
        "seen, barrier = [], threading.Barrier(8)\n"
        "def first():\n"
        "    barrier.wait()\n"
        "    seen.append(a.get_normalizer())\n"
        "    seen.append(a.normalize_alert({'alert_name': 'go long'})['metadata']['direction'])\n"
        "threads = [threading.Thread(target=first) for _ in range(8)]\n"
        "[t.start() for t in threads]; [t.join() for t in threads]\n"
        "print(len({id(s) for s in seen if not isinstance(s, str)}), set(s for s in seen if isinstance(s, str)))\n")
    assert run.returncode == 0, run.stderr
    assert run.stdout == "1 {'buy'}\n"


def test_run_as_a_program_it_prints_what_the_tool_prints_without_arguments():
    module = run_python("import runpy; runpy.run_module('alert_normalizer', run_name='__main__')")
    tool = run_program("brackenvolde-alert")
    assert module.returncode == 0 and tool.returncode == 0, module.stderr
    assert module.stdout == tool.stdout.decode()


def test_the_readmes_python_example_prints_what_it_says():
    text = (SOURCE_DIR / "README.md").read_text(encoding="utf-8")
    section = text.split("## Writing a server component in Python", 1)[1]
    lines = section.splitlines()
    command = next(i for i, line in enumerate(lines) if line.startswith("/usr/bin/python3 -c "))
    code = lines[command][len("/usr/bin/python3 -c "):].strip('"')
    run = run_python(code)
    assert run.returncode == 0, run.stderr
    assert "# " + run.stdout == lines[command + 1] + "\n"

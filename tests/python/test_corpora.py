"""The project's alert and configuration case corpora through both the C++ tools and the Python
modules: the same records, configurations, accounts and failures, byte for byte where the
tool writes a text. A difference means the modules do something of their own."""
import json
import math

import pytest

import config_loader
from alert_normalizer import normalize_alert
from support import SOURCE_DIR, run_program

ALERT_CORPUS = sorted((SOURCE_DIR / "tests/alerts/data/explain").glob("*.json")) + \
    sorted((SOURCE_DIR / "fuzz/corpus").glob("*.json"))
CONFIG_CORPUS = sorted((SOURCE_DIR / "fuzz/corpus/config").glob("*.json"))
HINTS = ["unknown", "", "TradingView", "Discord", "Webhook"]


def finite(value):
    """False when a number Python's reader takes (1e400 as inf) is one the libraries refuse."""
    if isinstance(value, float):
        return math.isfinite(value)
    if isinstance(value, dict):
        return all(finite(v) for v in value.values())
    if isinstance(value, list):
        return all(finite(v) for v in value)
    return True


def test_the_corpora_are_there():
    assert len(ALERT_CORPUS) >= 10 and len(CONFIG_CORPUS) >= 5


@pytest.mark.parametrize("hint", HINTS, ids=[h or "empty" for h in HINTS])
def test_alert_corpus_gives_the_records_and_failures_of_the_tool(hint):
    # One payload a line: a newline in JSON text is only ever whitespace.
    raws = [path.read_bytes().replace(b"\r", b" ").replace(b"\n", b" ") for path in ALERT_CORPUS]
    tool = run_program("brackenvolde-alert", "--lines", "--source", hint, stdin=b"\n".join(raws) + b"\n")
    lines = tool.stdout.decode().splitlines()
    assert len(lines) == len(raws), tool.stderr
    compared = 0
    for number, (path, raw, line) in enumerate(zip(ALERT_CORPUS, raws, lines), 1):
        written = json.loads(line)
        try:
            payload = json.loads(raw)
        except ValueError:
            assert written["error"].startswith(f"line {number}: not JSON"), path
            continue
        if not finite(payload):
            assert written["error"].startswith(f"line {number}: not JSON"), path
            continue
        try:
            record = normalize_alert(payload, hint)
        except (TypeError, ValueError) as error:
            assert written == {"error": f"line {number}: {error}"}, path
            continue
        assert json.dumps(record) == json.dumps(written), path
        compared += 1
    assert compared >= len(raws) - 2


@pytest.mark.parametrize("path", CONFIG_CORPUS, ids=[p.name for p in CONFIG_CORPUS])
def test_config_corpus_loads_as_the_tool_shows_it(home, path):
    tool = run_program("brackenvolde-config", "show", str(path))
    try:
        config = config_loader.load_config(path)
    except (ValueError, TypeError, OSError) as error:
        assert tool.returncode == 1 and tool.stdout == b""
        assert str(error) in tool.stderr.decode()
        return
    assert tool.returncode == 0, tool.stderr
    saved = home / "corpus" / path.name
    config_loader.save_config(config, saved)
    assert saved.read_text(encoding="utf-8") + "\n" == tool.stdout.decode()


@pytest.mark.parametrize("path", CONFIG_CORPUS, ids=[p.name for p in CONFIG_CORPUS])
def test_config_corpus_gives_the_accounts_of_the_tool(path):
    tool = run_program("brackenvolde-config", "accounts", str(path))
    try:
        config_loader.init_config(path)
    except (ValueError, TypeError, OSError):
        assert tool.returncode == 1
        return
    assert tool.returncode == 0, tool.stderr
    leader = config_loader.get_leader_account()
    ours = {
        "enabled": [a.to_dict() for a in config_loader.get_accounts()],
        "leader": leader.to_dict() if leader else None,
        "order_routing": [a.to_dict() for a in config_loader.get_order_routing_accounts()],
        "test_mode": config_loader.is_test_mode(),
        "practice_account_id": config_loader.get_test_account_id(),
    }
    assert json.dumps(ours) == json.dumps(json.loads(tool.stdout))

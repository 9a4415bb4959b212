"""A plain-Python implementation of the configuration loader and the alert normalizer, to time
the Python modules against: what a server component written in Python would carry if it
implemented the rules itself, with json, re, os and datetime and nothing else. It follows the
same rules closely enough to give the same records and configurations on the benchmark's
inputs (bench_modules.py checks that before it times anything); only the data, the default
configuration, is taken from config_loader, so that the two cannot differ there.
"""
import copy
import datetime
import json
import math
import os
import re

# Configuration ---------------------------------------------------------------------------

def _expanded(text):
    return os.path.expanduser(text)


DEFAULT_CONFIG_PATH = _expanded("~/.config/brackenvolde/config.json")


def _deep_merge(base, override):
    result = dict(base)
    for key, value in override.items():
        if key in result and isinstance(result[key], dict) and isinstance(value, dict):
            result[key] = _deep_merge(result[key], value)
        else:
            result[key] = value
    return result


def _is_path_key(key):
    return key.endswith("_file") or key.endswith("_path") or "file" in key.lower()


def _expand_paths(data):
    result = {}
    for key, value in data.items():
        if isinstance(value, dict):
            result[key] = _expand_paths(value)
        elif isinstance(value, list):
            result[key] = [_expand_paths(v) if isinstance(v, dict) else v for v in value]
        elif isinstance(value, str) and _is_path_key(key):
            result[key] = _expanded(value)
        else:
            result[key] = value
    return result


def _number(value, where):
    if isinstance(value, bool):
        return int(value)
    if isinstance(value, (int, float)):
        return value
    raise TypeError(f"{where} must be a number, got {type(value).__name__}")


def _section(data, *keys):
    for key in keys:
        data = data.get(key, {})
        if not isinstance(data, dict):
            raise TypeError(f"{'.'.join(keys)} must be an object")
    return data


def _validate_config(data, skip_account_check=False):
    errors = []
    port = _section(data, "server").get("port")
    if port is not None and not 1 <= _number(port, "server.port") <= 65535:
        errors.append(f"server.port must be 1-65535, got {value_text(port)}")
    projectx = _section(data, "brokers", "projectx")
    if projectx.get("enabled") and not skip_account_check:
        accounts = projectx.get("accounts", [])
        if not accounts:
            errors.append("brokers.projectx.accounts is empty but projectx is enabled")
        for i, account in enumerate(accounts):
            if not account.get("id"):
                errors.append(f"brokers.projectx.accounts[{i}] missing 'id'")
            if not account.get("name"):
                errors.append(f"brokers.projectx.accounts[{i}] missing 'name'")
    tradovate = _section(data, "brokers", "tradovate")
    if tradovate.get("enabled"):
        if not tradovate.get("account_id"):
            errors.append("brokers.tradovate.account_id required when enabled")
        if not tradovate.get("account_spec"):
            errors.append("brokers.tradovate.account_spec required when enabled")
    for name in ("mes", "mnq"):
        trade = _section(data, "strategy", name)
        total = sum(_number(trade.get(k, 0), k) for k in
                    ("first_trim_contracts", "second_trim_contracts", "runner_contracts"))
        contracts = _number(trade.get("contracts", 0), "contracts")
        if contracts > 0 and total > contracts:
            errors.append(f"{name.upper()} trim contracts ({value_text(total)}) exceed total "
                          f"contracts ({value_text(contracts)})")
    eod = _section(data, "strategy", "eod_flatten")
    if eod.get("enabled"):
        hour, minute = eod.get("hour", 0), eod.get("minute", 0)
        if not 0 <= _number(hour, "hour") <= 23:
            errors.append(f"strategy.eod_flatten.hour must be 0-23, got {value_text(hour)}")
        if not 0 <= _number(minute, "minute") <= 59:
            errors.append(f"strategy.eod_flatten.minute must be 0-59, got {value_text(minute)}")
    return errors


class ConfigValidationError(ValueError):
    pass


class ConfigNode:
    def __init__(self, data):
        self.__dict__["_data"] = data
        for key, value in data.items():
            self.__dict__[key] = self._member(value)

    @staticmethod
    def _member(value):
        if isinstance(value, dict):
            return ConfigNode(value)
        if isinstance(value, list):
            return [ConfigNode(v) if isinstance(v, dict) else v for v in value]
        return value

    def __getitem__(self, key):
        return self._data[key]

    def __contains__(self, key):
        return key in self._data

    def get(self, key, default=None):
        return self._data.get(key, default)

    def to_dict(self):
        return copy.deepcopy(self._data)


def load_config(path=None, defaults=None):
    path = path or DEFAULT_CONFIG_PATH
    merged = copy.deepcopy(defaults)
    first_run = not os.path.exists(path)
    if not first_run:
        with open(path, encoding="utf-8") as file:
            parsed = json.load(file)
        if not isinstance(parsed, dict):
            raise TypeError("configuration file top level must be an object")
        merged = _deep_merge(merged, parsed)
    else:
        os.makedirs(os.path.dirname(path), exist_ok=True)
    for name in ("mes", "mnq"):
        merged["contracts"][name]["search_text"] = merged["contracts"][name]["instrument"]
    merged = _expand_paths(merged)
    errors = _validate_config(merged, skip_account_check=first_run)
    if errors:
        raise ConfigValidationError("Config validation failed:" +
                                    "".join(f"\n  - {e}" for e in errors))
    return ConfigNode(merged)


# Alerts ----------------------------------------------------------------------------------

BUY_PATTERNS = [r"\bbuy\b", r"\blong\b", r"\bbullish\b", r"\bentry\s+long\b", r"\bgo\s+long\b",
                r"\blong\s+entry\b", r"\bbuy\s+signal\b"]
SELL_PATTERNS = [r"\bsell\b", r"\bshort\b", r"\bbearish\b", r"\bentry\s+short\b",
                 r"\bgo\s+short\b", r"\bshort\s+entry\b", r"\bsell\s+signal\b"]
FLAT_PATTERNS = [r"\bflatten\b", r"\bclose\b", r"\bexit\b", r"\bflat\b", r"\bclose\s+all\b",
                 r"\bexit\s+all\b"]

_DECIMAL = re.compile(r"[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?")
_DATE_TIME = re.compile(r"(\d{4})-(\d{1,2})-(\d{1,2})\s+(\d{1,2}):(\d{1,2}):(\d{1,2})")
_EPOCH = datetime.datetime(1970, 1, 1)


def value_text(value):
    if isinstance(value, str):
        return value
    if isinstance(value, bool):
        return "true" if value else "false"
    if value is None:
        return "null"
    if isinstance(value, (int, float)):
        return repr(value)
    return json.dumps(value, ensure_ascii=False)


def _iso(moment):
    text = (f"{moment.year:04d}-{moment.month:02d}-{moment.day:02d}T"
            f"{moment.hour:02d}:{moment.minute:02d}:{moment.second:02d}")
    if moment.microsecond:
        text += f".{moment.microsecond:06d}"
    return text + "Z"


class AlertNormalizer:
    def __init__(self):
        self.buy_regex = re.compile("|".join(BUY_PATTERNS), re.IGNORECASE)
        self.sell_regex = re.compile("|".join(SELL_PATTERNS), re.IGNORECASE)
        self.flat_regex = re.compile("|".join(FLAT_PATTERNS), re.IGNORECASE)

    def normalize(self, data, source_hint="unknown"):
        source = self._detect_source(data, source_hint)
        if source == "tradingview":
            return self._normalize_tradingview(data)
        if source == "discord":
            return self._normalize_discord(data)
        return self._normalize_generic(data, source)

    def _detect_source(self, data, hint):
        if "ticker" in data or "alert_name" in data or "exchange" in data:
            return "tradingview"
        if "text" in data and "source" in data:
            return "discord"
        return hint.lower() if hint else "unknown"

    def _normalize_tradingview(self, data):
        ticker = data.get("ticker", "")
        price = data["price"] if "price" in data else data.get("close", 0)
        alert_name = data["alert_name"] if "alert_name" in data else data.get("alert", "")
        time = data["time"] if "time" in data else data.get("timestamp", "")
        direction = self._detect_direction(alert_name)
        return {
            "text": self._build_alert_text(ticker, direction, price, alert_name),
            "timestamp": self._parse_timestamp(time),
            "source": "tradingview",
            "metadata": {"original": data, "ticker": ticker, "price": price,
                         "direction": direction, "alert_name": alert_name},
        }

    def _normalize_discord(self, data):
        return {"text": data.get("text", ""), "timestamp": data.get("timestamp"),
                "source": data.get("source", "discord"), "metadata": {"original": data}}

    def _normalize_generic(self, data, source):
        text = data["text"] if "text" in data else data["message"] if "message" in data \
            else data.get("alert", "")
        timestamp = data["timestamp"] if "timestamp" in data else data.get("time")
        return {"text": text, "timestamp": timestamp, "source": source,
                "metadata": {"original": data}}

    def _detect_direction(self, text):
        if not text:
            return "unknown"
        tested = value_text(text).lower()
        if self.buy_regex.search(tested):
            return "buy"
        if self.sell_regex.search(tested):
            return "sell"
        if self.flat_regex.search(tested):
            return "flat"
        return "unknown"

    def _build_alert_text(self, ticker, direction, price, alert_name):
        if ticker and not isinstance(ticker, str):
            raise TypeError(f"alert ticker must be a string, not {type(ticker).__name__}")
        parts = [ticker, "" if direction == "unknown" else direction.upper(),
                 f"@ {value_text(price)}" if price else ""]
        text = " ".join(part for part in parts if part)
        if alert_name:
            text += " \u2014 " + value_text(alert_name)
        return text

    def _parse_timestamp(self, time_str):
        if not time_str:
            return None
        text = value_text(time_str)
        if "T" in text or "Z" in text:
            return text
        number = None
        if isinstance(time_str, (int, float)) and not isinstance(time_str, bool):
            number = float(time_str)
        elif isinstance(time_str, str) and _DECIMAL.fullmatch(time_str.strip()):
            number = float(time_str)
        if number is not None and math.isfinite(number):
            if number > 1000000000000:
                number /= 1000
            try:
                return _iso(_EPOCH + datetime.timedelta(seconds=number))
            except OverflowError:
                pass
        match = _DATE_TIME.fullmatch(text)
        if match:
            try:
                return _iso(datetime.datetime(*(int(field) for field in match.groups())))
            except ValueError:
                pass
        return text


_normalizer = None


def get_normalizer():
    global _normalizer
    if _normalizer is None:
        _normalizer = AlertNormalizer()
    return _normalizer


def normalize_alert(data, source_hint="unknown"):
    return get_normalizer().normalize(data, source_hint)

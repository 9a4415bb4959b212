"""JSON values between Python and the libraries: what crosses keeps its order, kind and value,
numbers are written in the libraries' text form, and what JSON cannot hold is refused with
the path to it, never changed and never a crash."""
import collections
import enum
import json
import math

import pytest

import config_loader
from alert_normalizer import normalize_alert
from config_loader import ConfigNode

VALUES = [
    ("order", {"z": 1, "a": 2, "m": {"y": 1, "b": 2}}),
    ("integer bounds", {"min": -2**63, "max": 2**63 - 1, "unsigned max": 2**64 - 1, "zero": 0}),
    ("floats", {"tenth": 0.1, "big": 1e16, "small": 1.5e-05, "negative zero": -0.0,
                "tiniest": 5e-324, "largest": 1.7976931348623157e308, "whole": 50.0}),
    ("kinds", {"true": True, "false": False, "null": None, "list": [1, "a", [], {}], "empty": {}}),
    ("unicode", {"\u00e9t\u00e9": "caf\u00e9", "rocket": "\U0001F680", "nul": "a\u0000b",
                 "combining": "e\u0301", "cjk": "\u6771\u4eac", "": "empty key"}),
]


@pytest.mark.parametrize("name,value", VALUES, ids=[v[0] for v in VALUES])
def test_values_cross_both_ways_unchanged(name, value):
    back = ConfigNode(value).to_dict()
    assert back == value
    assert json.dumps(back) == json.dumps(value)  # key order too
    for key, member in value.items():
        assert type(back[key]) is type(member)
        if isinstance(member, float):
            assert math.copysign(1, back[key]) == math.copysign(1, member)


def test_subclasses_cross_as_their_json_kind():
    class Side(enum.IntEnum):
        LONG = 1

    class Text(str):
        pass

    data = collections.OrderedDict([("side", Side.LONG), ("text", Text("t")), ("d", collections.defaultdict(int))])
    assert ConfigNode(data).to_dict() == {"side": 1, "text": "t", "d": {}}
    got = normalize_alert({"ticker": Text("ES"), "price": Side.LONG, "alert_name": Text("long")})
    assert got["text"] == "ES BUY @ 1 \u2014 long"


@pytest.mark.parametrize("price,text", [
    (5234.5, "ES @ 5234.5"), ("5234.50", "ES @ 5234.50"), (20, "ES @ 20"), (50.0, "ES @ 50.0"),
    (1e16, "ES @ 1e+16"), (0.0001, "ES @ 0.0001"), (0.00001, "ES @ 1e-05"), (2**64 - 1, "ES @ 18446744073709551615"),
    (True, "ES @ true"), (-2.0, "ES @ -2.0"),
])
def test_numbers_in_texts_are_written_in_the_libraries_text_form(price, text):
    assert normalize_alert({"ticker": "ES", "price": price})["text"] == text


def test_texts_beyond_ascii_come_back_as_the_same_str():
    name = "\u00e9 long \U0001F680 \u6771"
    got = normalize_alert({"ticker": "\u00c9S", "alert_name": name, "price": 1})
    assert got["text"] == f"\u00c9S BUY @ 1 \u2014 {name}"
    assert repr(ConfigNode({"s": name})) == 'ConfigNode({"s": "\\u00e9 long \\ud83d\\ude80 \\u6771"})'


def cycle_in_dict():
    data = {"a": {}}
    data["a"]["b"] = data
    return data


def cycle_in_list():
    data = {"list": [1]}
    data["list"].append(data["list"])
    return data


def nested(levels):
    value = []
    for _ in range(levels - 1):
        value = [value]
    return {"deep": value}


REFUSALS = [
    ("tuple", {"a": (1, 2)}, TypeError, "data['a']: tuple is not a JSON value (a list is)"),
    ("set", {"a": [{1}]}, TypeError, "data['a'][0]: set is not a JSON value"),
    ("bytes", {"a": {"b": b"x"}}, TypeError, "data['a']['b']: bytes is not a JSON value"),
    ("object", {"a": object()}, TypeError, "data['a']: object is not a JSON value"),
    ("nan", {"a": float("nan")}, ValueError, "data['a']: nan is not a JSON number"),
    ("infinity", {"a": [float("-inf")]}, ValueError, "data['a'][0]: -inf is not a JSON number"),
    ("int key", {"a": {1: "x"}}, TypeError, "data['a']: key 1 is a int, not a str"),
    ("None key", {None: 1}, TypeError, "data: key None is a NoneType, not a str"),
    ("tuple key", {("k",): 1}, TypeError, "data: key ('k',) is a tuple, not a str"),
    ("too large", {"a": 2**64}, ValueError,
     "data['a']: int is beyond the JSON integers (-2**63 to 2**64-1) that the libraries hold"),
    ("too small", {"a": -2**63 - 1}, ValueError,
     "data['a']: int is beyond the JSON integers (-2**63 to 2**64-1) that the libraries hold"),
    ("lone surrogate", {"a": "\udc80"}, ValueError,
     "data['a']: str holds a lone surrogate, which UTF-8 cannot encode"),
    ("lone surrogate key", {"\ud800": 1}, ValueError,
     "data: key '\\ud800' holds a lone surrogate, which UTF-8 cannot encode"),
    ("cycle through a dict", cycle_in_dict(), ValueError,
     "data['a']['b']: circular reference: it contains itself"),
    ("cycle through a list", cycle_in_list(), ValueError,
     "data['list'][1]: circular reference: it contains itself"),
    ("too deep", nested(1001), ValueError,
     "data['deep'][0][0][0][0][0][0][0][…][0][0]: nested deeper than 1000 levels"),
]


@pytest.mark.parametrize("name,data,error,message", REFUSALS, ids=[r[0] for r in REFUSALS])
def test_what_json_cannot_hold_is_refused_with_its_path(home, name, data, error, message):
    with pytest.raises(error) as raised:
        ConfigNode(data)
    assert str(raised.value) == message
    target = home / "refused" / "config.json"
    with pytest.raises(error) as raised:
        config_loader.save_config(data, target)
    assert str(raised.value) == message
    assert not target.exists()


def test_the_deepest_allowed_nesting_crosses():
    value = ConfigNode(nested(999)).to_dict()["deep"]  # with the outer dict, 1000 levels
    levels = 1
    while value:
        value = value[0]
        levels += 1
    assert levels == 999


def test_a_member_the_mapping_reads_is_refused_with_its_path():
    with pytest.raises(ValueError) as raised:
        normalize_alert({"alert_name": {"a": [1, float("inf")]}})
    assert str(raised.value) == "data['alert_name']['a'][1]: inf is not a JSON number"
    odd = {5: 1}
    # The generic mapping passes its text through without reading it; the TradingView
    # mapping reads the same member as the alert name.
    assert normalize_alert({"alert": odd})["text"] is odd
    with pytest.raises(TypeError) as raised:
        normalize_alert({"alert": odd}, "tradingview")
    assert str(raised.value) == "data['alert']: key 5 is a int, not a str"

"""config_loader as a server component written in Python uses it: the defaults, loading,
validation, saving, nodes and the account accessors, with Python's own errors."""
import copy
import errno
import fcntl
import json
import os
import pathlib
import pickle
import subprocess
import threading
import time

import pytest

import config_loader
from config_loader import ConfigNode, ConfigParseError, ConfigValidationError
from support import run_python, write_json

SECTIONS = ["server", "brokers", "contracts", "strategy", "alerts", "alert_format",
            "notifications", "logging"]


def test_constants_are_new_on_each_read_so_no_caller_changes_the_defaults(home):
    defaults = config_loader.DEFAULTS
    assert list(defaults) == SECTIONS
    defaults["server"]["port"] = 1
    defaults["brokers"]["projectx"]["accounts"].append({"id": 1})
    assert config_loader.DEFAULTS["server"]["port"] == 5555
    assert config_loader.DEFAULTS["brokers"]["projectx"]["accounts"] == []
    assert config_loader.load_config(home / "fresh" / "config.json").server.port == 5555

    points = config_loader.POINT_VALUES
    assert points == {"MES": 0.5, "ES": 50.0, "MNQ": 2.0, "NQ": 20.0, "MGC": 10.0, "GC": 100.0}
    assert list(points) == ["MES", "ES", "MNQ", "NQ", "MGC", "GC"]
    points["MES"] = 99
    assert config_loader.POINT_VALUES["MES"] == 0.5


def test_default_path_and_folder_are_under_home(home):
    assert config_loader.DEFAULT_CONFIG_PATH == str(home / ".config/brackenvolde/config.json")
    assert config_loader.CONFIG_DIR == str(home / ".config/brackenvolde")
    with pytest.raises(AttributeError, match="has no attribute 'DEFAULT'"):
        config_loader.DEFAULT  # noqa: B018
    names = {}
    exec("from config_loader import *", names)
    assert set(config_loader.__all__) <= set(names)
    assert {"DEFAULTS", "POINT_VALUES"} <= set(dir(config_loader))


def test_without_a_file_the_defaults_load_and_the_folder_is_made(home):
    folder = home / ".config/brackenvolde"
    assert not folder.exists()
    for path in (None, ""):  # an empty path counts as none
        config = config_loader.load_config(path)
        assert folder.is_dir()
        assert not (folder / "config.json").exists()
        assert config.to_dict()["brokers"]["projectx"]["credentials_file"] == \
            str(home / ".config/projectx/credentials.json")
        assert config.alerts.rate_limit_seconds == 0.1


VALIDATION_CASES = [
    ("projectx enabled without accounts", {"brokers": {"projectx": {"enabled": True}}},
     ["brokers.projectx.accounts is empty but projectx is enabled"]),
    ("account 1 with id 0 and empty name",
     {"brokers": {"projectx": {"enabled": True, "accounts": [{"id": 7, "name": "A"},
                                                             {"id": 0, "name": ""}]}}},
     ["brokers.projectx.accounts[1] missing 'id'", "brokers.projectx.accounts[1] missing 'name'"]),
    ("port 0", {"server": {"port": 0}}, ["server.port must be 1-65535, got 0"]),
    ("port null", {"server": {"port": None}}, []),
    ("port 70000.5", {"server": {"port": 70000.5}}, ["server.port must be 1-65535, got 70000.5"]),
    ("mes contracts below its trims", {"strategy": {"mes": {"contracts": 2}}},
     ["MES trim contracts (3) exceed total contracts (2)"]),
    ("es is not validated", {"strategy": {"es": {"contracts": 2}}}, []),
    ("mnq with a boolean trim", {"strategy": {"mnq": {"contracts": 4, "first_trim_contracts": True,
                                                      "second_trim_contracts": 3}}},
     ["MNQ trim contracts (5) exceed total contracts (4)"]),
    ("flatten off with hour 99", {"strategy": {"eod_flatten": {"enabled": False, "hour": 99}}}, []),
    ("flatten on, hour and minute out", {"strategy": {"eod_flatten": {"hour": 24, "minute": -1}}},
     ["strategy.eod_flatten.hour must be 0-23, got 24",
      "strategy.eod_flatten.minute must be 0-59, got -1"]),
    ("tradovate enabled alone", {"brokers": {"tradovate": {"enabled": True}}},
     ["brokers.tradovate.account_id required when enabled",
      "brokers.tradovate.account_spec required when enabled"]),
]


@pytest.mark.parametrize("name,data,problems", VALIDATION_CASES, ids=[c[0] for c in VALIDATION_CASES])
def test_validation_lists_every_problem_in_the_exact_message(home, name, data, problems):
    path = write_json(home / "validation" / "config.json", data)
    if not problems:
        config_loader.load_config(path)
        return
    with pytest.raises(ConfigValidationError) as raised:
        config_loader.load_config(path)
    assert isinstance(raised.value, ValueError)
    assert str(raised.value) == "Config validation failed:" + "".join(f"\n  - {p}" for p in problems)
    assert raised.value.problems == problems


def test_merge_search_text_and_paths_follow_the_loader_rules(home):
    path = write_json(home / "merge" / "config.json", {
        "contracts": {"mes": {"search_text": "X"}, "nq": {"search_text": "X"}},
        "alert_format": {"long_keywords": ["UP"], "extra": 1},
        "brokers": {"projectx": {"base_url": "~/not/a/path",
                                 "accounts": [{"id": 1, "credentials_file": "~/acct.json"}]}},
        "logging": {"profile": "~/p", "log_file": None},
    })
    config = config_loader.load_config(path)
    assert config.contracts.mes.search_text == "MES"
    assert config.contracts.nq.search_text == "X"
    assert config["alert_format"]["long_keywords"] == ["UP"]
    assert list(config["alert_format"])[-1] == "extra"  # unknown keys after the known ones
    assert config.brokers.projectx.accounts[0].credentials_file == str(home / "acct.json")
    assert config.brokers.projectx.base_url == "~/not/a/path"
    assert config.logging.profile == str(home / "p")
    assert config.logging.log_file is None


def test_saved_and_loaded_again_gives_the_same_tree_in_the_files_text_form(home):
    config = config_loader.load_config(home / "save" / "none.json")
    target = home / "save" / "deep" / "config.json"
    config_loader.save_config(config, target)
    text = target.read_text(encoding="utf-8")
    assert text.startswith('{\n  "server": {\n    "port": 5555,\n    "host": "localhost"\n  },')
    assert '"accounts": []' in text and '"rate_limit_seconds": 0.1' in text
    assert not text.endswith("\n")
    again = config_loader.load_config(target)
    assert json.dumps(again.to_dict()) == json.dumps(config.to_dict())
    # A dict is saved as the node it would make.
    config_loader.save_config({"z": "\U0001F680", "a": [1.5, None]}, target)
    assert target.read_text(encoding="utf-8") == \
        '{\n  "z": "\\ud83d\\ude80",\n  "a": [\n    1.5,\n    null\n  ]\n}'


def test_paths_may_be_path_objects_bytes_or_empty(home):
    folder = home / "paths"
    write_json(folder / "config.json", {"server": {"port": 6001}})
    for path in (folder / "config.json", str(folder / "config.json"),
                 os.fsencode(folder / "config.json")):
        assert config_loader.load_config(path).server.port == 6001
    with pytest.raises(TypeError):
        config_loader.load_config(5)


# ConfigNode ------------------------------------------------------------------------------

def node():
    return ConfigNode({"broker": {"name": "px", "accounts": [{"id": 1}, 2, [{"x": 1}]]},
                       "port": 5555, "rate": 0.1, "none": None, "get": "a key named get"})


def test_member_access_gives_nodes_lists_and_values():
    config = node()
    assert isinstance(config.broker, ConfigNode)
    assert config.broker.name == "px"
    accounts = config.broker.accounts
    assert isinstance(accounts, list) and isinstance(accounts[0], ConfigNode)
    assert accounts[0].id == 1 and accounts[1] == 2
    assert accounts[2] == [{"x": 1}]  # arrays inside arrays stay plain
    assert config.port == 5555 and config.rate == 0.1 and config.none is None
    assert config.broker is config.broker  # one object per node while it lives
    assert callable(config.get)  # a method wins over a key of its name, as on any object


def test_item_access_membership_and_get_read_the_raw_values():
    config = node()
    assert config["broker"] == {"name": "px", "accounts": [{"id": 1}, 2, [{"x": 1}]]}
    assert type(config["broker"]) is dict
    assert config["get"] == "a key named get"
    assert "port" in config and "nope" not in config and 1 not in config
    assert config.get("nope", 7) == 7
    assert config.get("none", 7) is None  # present with null: not the default
    assert config.get("nope") is None
    assert config.to_dict() == config._data == json.loads(json.dumps(config.to_dict()))


def test_missing_keys_are_attribute_and_key_errors():
    config = node()
    with pytest.raises(AttributeError) as raised:
        config.brokr  # noqa: B018
    assert str(raised.value) == "ConfigNode has no member 'brokr'"
    assert raised.value.name == "brokr" and raised.value.obj is config
    for key in ("nope", 1, None):
        with pytest.raises(KeyError) as missing:
            config[key]
        assert missing.value.args == (key,)
    assert getattr(config, "__deepcopy__", None) is None


def test_text_form_is_the_libraries_exactly():
    config = ConfigNode({"a": 1, "b": [1, 2.5, "x", None, True], "c": {"d": {}}, "f": 1e16,
                         "g": 0.1, "u": "\u00e9\U0001F680"})
    assert repr(config) == ('ConfigNode({"a": 1, "b": [1, 2.5, "x", null, true], "c": {"d": {}}, '
                            '"f": 1e+16, "g": 0.1, "u": "\\u00e9\\ud83d\\ude80"})')
    assert repr(config.c) == 'ConfigNode({"d": {}})'


def test_nodes_never_change():
    config = node()
    with pytest.raises(AttributeError):
        config.port = 1
    config["broker"]["name"] = "changed"
    config.broker.accounts.append(3)
    config.to_dict()["port"] = 1
    assert config.broker.name == "px" and len(config.broker.accounts) == 3 and config.port == 5555
    with pytest.raises(TypeError):
        iter(config)


def test_nodes_copy_and_pickle_as_their_tree():
    config = node()
    for copied in (copy.copy(config), copy.deepcopy(config), pickle.loads(pickle.dumps(config))):
        assert isinstance(copied, ConfigNode) and copied.to_dict() == config.to_dict()
    assert {"broker", "port", "to_dict"} <= set(dir(config))


@pytest.mark.parametrize("data", [[1], "x", None, 5])
def test_a_node_is_made_only_from_a_dict(data):
    with pytest.raises(TypeError, match="must be an object"):
        ConfigNode(data)


# Errors ----------------------------------------------------------------------------------

def test_a_file_that_is_not_json_names_line_and_column(home):
    path = home / "broken" / "config.json"
    path.parent.mkdir()
    path.write_text('{\n  "server": {"port": }\n}', encoding="utf-8")
    with pytest.raises(ConfigParseError) as raised:
        config_loader.load_config(path)
    assert isinstance(raised.value, ValueError)
    assert "parse error at line 2, column 22" in str(raised.value)
    assert (raised.value.lineno, raised.value.colno) == (2, 22)
    assert raised.value.pos == 23


@pytest.mark.parametrize("text,message", [
    ("[]", "configuration file top level must be an object, got array"),
    ('{"server": {"port": "5555"}}', "server.port must be a number, got string"),
    ('{"contracts": {"mes": 5}}', "contracts.mes must be an object, got number"),
], ids=["top level", "port as text", "contract as number"])
def test_a_value_of_the_wrong_kind_is_a_type_error(home, text, message):
    path = home / "kinds" / "config.json"
    path.parent.mkdir(exist_ok=True)
    path.write_text(text, encoding="utf-8")
    with pytest.raises(TypeError) as raised:
        config_loader.load_config(path)
    assert str(raised.value) == message


def test_file_errors_are_os_errors_with_their_errno(home):
    folder = home / "files"
    folder.mkdir()
    with pytest.raises(IsADirectoryError) as raised:
        config_loader.load_config(folder)
    assert raised.value.errno == errno.EISDIR
    (folder / "plain").write_text("x")
    with pytest.raises(NotADirectoryError) as raised:
        config_loader.save_config({}, folder / "plain" / "config.json")
    assert raised.value.errno == errno.ENOTDIR
    os.mkfifo(folder / "fifo")
    with pytest.raises(OSError, match="is not a regular file"):
        config_loader.load_config(folder / "fifo")
    deep = folder / "deep.json"
    deep.write_text("[" * 1001 + "]" * 1001)
    with pytest.raises(ValueError, match="nested deeper than 1000"):
        config_loader.load_config(deep)


def test_a_file_it_may_not_read_is_a_permission_error(home):
    path = write_json(home / "locked" / "config.json", {})
    path.chmod(0)
    code = ("import sys, config_loader\n"
            "try:\n"
            "    config_loader.load_config(sys.argv[1])\n"
            "except PermissionError as error:\n"
            "    print(error.errno, error)\n")
    command = ["/usr/bin/python3", "-c", code, str(path)]
    if os.geteuid() == 0:  # root reads any file: the load runs as nobody
        command = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] + command
    run = subprocess.run(command, capture_output=True, text=True, timeout=60, env=dict(os.environ))
    # Whether the folder or the file stops it, the library's message names the file.
    assert run.stdout.startswith(f"{errno.EACCES} [Errno {errno.EACCES}] "), run.stdout + run.stderr
    assert str(path) in run.stdout


def test_accessors_before_init_config_are_runtime_errors():
    run = run_python(
        "import config_loader\n"
        "for f in (config_loader.get_accounts, config_loader.get_leader_account,\n"
        "          config_loader.get_order_routing_accounts, config_loader.is_test_mode,\n"
        "          config_loader.get_test_account_id):\n"
        "    try:\n"
        "        f()\n"
        "    except RuntimeError as e:\n"
        "        print(e)\n")
    assert run.returncode == 0, run.stderr
    assert run.stdout == "configuration not initialized: call init_config first\n" * 5


# Accessors -------------------------------------------------------------------------------

def account(id, **keys):
    return {"id": id, "name": f"A{id}", **keys}


ROLE_CASES = [
    ("first without enabled, second off, third leader",
     [account(1), account(2, enabled=False), account(3, leader=True)], [1, 3], 3, [1, 3]),
    ("a disabled leader is passed over", [account(1, leader=True, enabled=False), account(2)],
     [2], 2, [2]),
    ("two leaders: the first wins", [account(1, leader=True), account(2, leader=True)],
     [1, 2], 1, [1, 2]),
    ("leader and follower", [account(1, leader=True, follower=True), account(2)], [1, 2], 1, [2]),
    ("no accounts", [], [], None, []),
    ("enabled null, 0 and empty", [account(1, enabled=None), account(2, enabled=0),
                                   account(3, enabled=""), account(4, enabled="false")],
     [4], 4, [4]),
]


@pytest.mark.parametrize("name,accounts,enabled,leader,routing", ROLE_CASES,
                         ids=[c[0] for c in ROLE_CASES])
def test_account_roles(home, name, accounts, enabled, leader, routing):
    path = write_json(home / "roles" / "config.json",
                      {"brokers": {"projectx": {"accounts": accounts}},
                       "strategy": {"test_mode": "yes", "practice_account_id": 12}})
    config = config_loader.init_config(path)
    assert [a.id for a in config_loader.get_accounts()] == enabled
    got_leader = config_loader.get_leader_account()
    assert (got_leader.id if got_leader else None) == leader
    assert [a.id for a in config_loader.get_order_routing_accounts()] == routing
    assert config_loader.is_test_mode() == "yes"
    assert config_loader.get_test_account_id() == 12
    # The nodes themselves, not copies.
    listed = config.brokers.projectx.accounts
    for got in config_loader.get_accounts():
        assert any(got is node for node in listed)


def test_init_config_replaces_the_current_configuration_and_old_nodes_stay_valid(home):
    first = config_loader.init_config(write_json(home / "one" / "config.json",
                                                 {"brokers": {"projectx": {"accounts": [account(1)]}}}))
    kept = config_loader.get_leader_account()
    config_loader.init_config(write_json(home / "two" / "config.json", {}))
    assert config_loader.get_leader_account() is None
    assert config_loader.is_test_mode() is False and config_loader.get_test_account_id() is None
    assert kept.id == 1 and first.brokers.projectx.accounts[0].name == "A1"


def test_the_gil_is_released_while_a_save_waits_for_the_files_lock(home):
    target = home / "locked-save" / "config.json"
    target.parent.mkdir()
    with open(target.parent / ".config.json.lock", "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        saver = threading.Thread(target=config_loader.save_config, args=({"a": 1}, target))
        start = time.monotonic()
        saver.start()
        spins = 0
        while time.monotonic() - start < 0.3:  # runs only while the saver lets go of the GIL
            spins += 1
        assert saver.is_alive() and not target.exists()
        assert time.monotonic() - start < 5 and spins > 1000
        fcntl.flock(lock, fcntl.LOCK_UN)
    saver.join(10)
    assert not saver.is_alive()
    assert json.loads(target.read_text()) == {"a": 1}

"""The trading bot's settings: the built-in defaults, the user's config.json merged over them,
validation with exact messages, saving, and the accounts' roles.

This is the configuration library the launcher and the server use (libbv_config), called
through a native module: every rule runs in that one implementation.

    import config_loader
    config = config_loader.init_config()          # ~/.config/brackenvolde/config.json
    config.brokers.projectx.accounts               # member access: nodes, lists, values
    config["server"]                               # item access: the raw value, a dict
    leader = config_loader.get_leader_account()    # a ConfigNode, or None

DEFAULTS and POINT_VALUES are new dicts on every read, so changing one changes nothing
else; DEFAULT_CONFIG_PATH and CONFIG_DIR are worked out from HOME when first read.
"""
from ._config_loader import (
    ConfigNode,
    ConfigParseError,
    ConfigValidationError,
    __getattr__,
    get_accounts,
    get_leader_account,
    get_order_routing_accounts,
    get_test_account_id,
    init_config,
    is_test_mode,
    load_config,
    save_config,
)

# Made by __getattr__ on each read.
_CONSTANTS = ("DEFAULTS", "POINT_VALUES", "DEFAULT_CONFIG_PATH", "CONFIG_DIR")

__all__ = [
    "CONFIG_DIR",
    "DEFAULTS",
    "DEFAULT_CONFIG_PATH",
    "POINT_VALUES",
    "ConfigNode",
    "ConfigParseError",
    "ConfigValidationError",
    "get_accounts",
    "get_leader_account",
    "get_order_routing_accounts",
    "get_test_account_id",
    "init_config",
    "is_test_mode",
    "load_config",
    "save_config",
]


def __dir__():
    return sorted(set(globals()) | set(_CONSTANTS))

"""The trading bot's settings: the built-in defaults, the user's config.json merged over them,
validation with exact messages, saving, and the accounts' roles (libbv_config)."""
import os
from typing import Any

# A JSON value as it crosses: dict (keys in order), list, str, int, float, bool or None.
_JSON = dict[str, "_JSON"] | list["_JSON"] | str | int | float | bool | None
_Path = str | bytes | os.PathLike[str] | os.PathLike[bytes]

DEFAULTS: dict[str, _JSON]
"""The whole configuration with its defaults, schema and fallback values in one tree; a new
dict on every read."""
POINT_VALUES: dict[str, float]
"""Dollars per point by instrument root ('MES' 0.5, 'ES' 50.0, ...); a new dict on every read."""
DEFAULT_CONFIG_PATH: str
"""~/.config/brackenvolde/config.json with ~ expanded, worked out from HOME when first read."""
CONFIG_DIR: str
"""The folder of DEFAULT_CONFIG_PATH: ~/.config/brackenvolde expanded."""

class ConfigValidationError(ValueError):
    """The configuration breaks the loader's checks. str() is "Config validation failed:" and
    one "\\n  - <problem>" line per problem."""

    problems: list[str]
    """Every problem, in check order."""

class ConfigParseError(ValueError):
    """The configuration file is not JSON: the reader's message, which names line and column."""

    lineno: int | None
    colno: int | None
    pos: int
    """The offset from 0 of the byte where reading stopped."""

class ConfigNode:
    """One JSON object of the configuration, read-only.

    Member access (node.brokers.projectx) gives a ConfigNode for an object, a new list of
    ConfigNodes and plain values for an array, the value itself otherwise; a missing key is an
    AttributeError. Item access (node['brokers']) gives the raw value, dicts as dicts; a
    missing key is a KeyError. Values handed out are new objects."""

    def __init__(self, data: dict[str, _JSON]) -> None:
        """A node over a copy of data; TypeError or ValueError for what JSON cannot hold."""
    def __getattr__(self, name: str) -> Any: ...
    def __getitem__(self, key: str) -> _JSON: ...
    def __contains__(self, key: object) -> bool: ...
    def get(self, key: str, default: Any = None) -> Any:
        """The raw value of key, or default when the key is missing (None stays None)."""
    def to_dict(self) -> dict[str, _JSON]:
        """A new dict equal to the node's object, keys in order."""
    @property
    def _data(self) -> dict[str, _JSON]:
        """The wrapped object, as a new dict."""
    __iter__: None

def load_config(path: _Path | None = None) -> ConfigNode:
    """The defaults with the file at path merged over them, search texts set, paths expanded,
    validated. None or "" means DEFAULT_CONFIG_PATH; a missing file gives the defaults.

    Raises ConfigValidationError, ConfigParseError, TypeError (a value of the wrong JSON kind),
    ValueError (nesting deeper than 1000) or OSError (by errno)."""

def save_config(data: ConfigNode | dict[str, _JSON], path: _Path | None = None) -> None:
    """Writes data to path (None or "": DEFAULT_CONFIG_PATH) in the file's text form, atomically,
    under the file's lock. Raises OSError, or TimeoutError when another program holds the lock."""

def init_config(path: _Path | None = None) -> ConfigNode:
    """load_config(path), made the current configuration the accessors read; returns it."""

def get_accounts() -> list[ConfigNode]:
    """The enabled accounts, in list order. RuntimeError before init_config."""

def get_leader_account() -> ConfigNode | None:
    """The first enabled leader, else the first enabled account, else None.
    RuntimeError before init_config."""

def get_order_routing_accounts() -> list[ConfigNode]:
    """The enabled accounts that are not followers, in list order. RuntimeError before
    init_config."""

def is_test_mode() -> _JSON:
    """strategy.test_mode as stored (False by default). RuntimeError before init_config."""

def get_test_account_id() -> _JSON:
    """strategy.practice_account_id as stored (None by default). RuntimeError before
    init_config."""

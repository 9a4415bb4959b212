"""Turns TradingView webhooks, relayed Discord messages and any other JSON object into one
internal alert record {text, timestamp, source, metadata} (libbv_alerts)."""
from typing import Any, ClassVar, Literal, TypedDict

_JSON = dict[str, "_JSON"] | list["_JSON"] | str | int | float | bool | None
_Direction = Literal["buy", "sell", "flat", "unknown"]

class _Record(TypedDict):
    text: Any
    """The alert's text: built for TradingView, the payload's own text otherwise, or ''."""
    timestamp: Any
    """ISO 8601 UTC for TradingView (or the time's own text, or None); passed through otherwise."""
    source: Any
    """'tradingview', the payload's 'source' (Discord), or the detected source name."""
    metadata: dict[str, Any]
    """'original' (the payload itself), then for TradingView 'ticker', 'price', 'direction',
    'alert_name'."""

BUY_PATTERNS: tuple[str, ...]
SELL_PATTERNS: tuple[str, ...]
FLAT_PATTERNS: tuple[str, ...]

class AlertNormalizer:
    """Holds the three compiled direction patterns; never changes, so threads may share one."""

    BUY_PATTERNS: ClassVar[tuple[str, ...]]
    SELL_PATTERNS: ClassVar[tuple[str, ...]]
    FLAT_PATTERNS: ClassVar[tuple[str, ...]]

    def __init__(self) -> None: ...
    def normalize(self, data: dict[str, Any], source_hint: str | None = "unknown") -> _Record:
        """The internal alert record of data, as normalize_alert() makes it."""
    def _detect_source(self, data: dict[str, _JSON], hint: str) -> str: ...
    def _normalize_tradingview(self, data: dict[str, _JSON]) -> _Record: ...
    def _normalize_discord(self, data: dict[str, _JSON]) -> _Record: ...
    def _normalize_generic(self, data: dict[str, _JSON], source: str) -> _Record: ...
    def _detect_direction(self, text: _JSON) -> _Direction: ...
    def _build_alert_text(self, ticker: _JSON, direction: str, price: _JSON, alert_name: _JSON) -> str: ...
    def _parse_timestamp(self, time_str: _JSON) -> str | None: ...

def get_normalizer() -> AlertNormalizer:
    """The process-wide AlertNormalizer, made on first use."""

def normalize_alert(data: dict[str, Any], source_hint: str | None = "unknown") -> _Record:
    """The internal alert record of one payload: a new dict with 'text', 'timestamp', 'source'
    and 'metadata', in that order; metadata['original'] is data itself.

    Only the members the mapping reads are converted: one JSON cannot hold is a TypeError or
    ValueError naming it. A TradingView ticker that is truthy but not a str is a TypeError.
    Safe from any number of threads at once."""

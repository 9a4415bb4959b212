// brackenvolde/alert_explanation.hpp — why normalize_alert turns a payload into the record it
// gives: the source rule and mapping, the direction tables, the text parts, the timestamp
// step, hints for payloads copied from alert templates, and the record itself. Pure
// functions over the process-wide normalizer; safe from any thread. Nothing is logged.
#pragma once

#include <string>
#include <string_view>

#include <brackenvolde/json_value.hpp>

namespace bv::alert_normalizer {

// An object with these members, in this order:
//   "source":    {"name", "mapping", "rule", then "keys" (the keys seen, for the rules
//                "key" and "keys") or "hint" (for "hint"; the rule "default" has neither)}
//   "direction": explain_direction of the alert name, with "key" (where it came from, or
//                null), for the TradingView mapping; null for the others, which have none
//   "text":      {"value", "parts": [{"part", "key", "used", then "text" or "why"}]}
//   "time":      {"key", "read", "step", "number" (when a number was read), "value"}
//   "hints":     ["`symbol` is not read; the TradingView mapping reads `ticker`", ...,
//                 "`alert_nme` is not read; did you mean `alert_name`?", ...]
//   "record":    normalize_alert(data, source_hint), or null when it fails
//   "error":     only when it fails: the message of its AlertTypeError
// The derived values ("value" of direction, text and time, and the source name) are those
// of the record. Throws AlertTypeError when data is not a JSON object.
[[gnu::visibility("default")]] JsonValue explain_alert(const JsonValue& data,
                                                       std::string_view source_hint = "unknown");

// The "hints" member of explain_alert(data, source_hint) alone, without building the rest:
// for a caller that keeps them beside many records. Throws AlertTypeError when data is not
// a JSON object.
[[gnu::visibility("default")]] JsonValue alert_hints(const JsonValue& data,
                                                     std::string_view source_hint = "unknown");

// The fields the payload's mapping reads into the record (ticker, price or close,
// alert_name or alert, time or timestamp for TradingView; text, timestamp, source for
// Discord; text, message or alert and timestamp or time for the generic one) that hold a
// placeholder such as "{{close}}" left unfilled by the sender, in that order:
// [{"key": "close", "placeholders": ["{{close}}"]}], each placeholder once. Placeholders
// in members the mapping does not read are left to the hints. Throws AlertTypeError when
// data is not a JSON object.
[[gnu::visibility("default")]] JsonValue unfilled_fields(const JsonValue& data,
                                                         std::string_view source_hint = "unknown");

// Top-level keys of the payload that no mapping reads but that are a slip of one it reads
// or that tells the source: within one edit (a letter added, dropped, changed, or two
// swapped) of a key of up to five letters, two of a longer one, compared in lower case
// ("alert_nme", "tickr", "prise", "tiem", "Ticker", "tickerid"). In the
// payload's order, each with the key it stands for: [{"key": "alert_nme", "meant":
// "alert_name"}]; a key whose meant key is present too is left out. The record does not
// change: the slip's field is simply not read. The explanation's hints say the same in
// words. Throws AlertTypeError when data is not a JSON object.
[[gnu::visibility("default")]] JsonValue misspelt_keys(const JsonValue& data);

// How _detect_direction decides for one text: {"value", "tested" (the lower-cased text, or
// null when the text is not truthy), "tables": [{"table", "matched", "words": [{"word",
// "pattern", "start", "end"}]}] for all three tables in order (none when not truthy),
// "decided_by" (the first table that matched, or null), "also_matched" (the other tables
// that matched, which lost by the order)}. Offsets are bytes of the tested text, end
// exclusive.
[[gnu::visibility("default")]] JsonValue explain_direction(const JsonValue& text);

// The rule that decided a record's direction, in a few words for a table cell:
// 'buy: "long"', "no table matched", "no alert name"; empty for a record whose mapping
// reads no direction (Discord, generic).
[[gnu::visibility("default")]] std::string direction_rule(const JsonValue& record);

// The tables beside the deciding one that match a record's alert name, for a flag on the
// dashboard and the server's log line: "also matched: flat (exit)", "also matched: sell
// (short), flat (close, exit)". Empty when at most one table matched, or for a record whose
// mapping reads no direction.
[[gnu::visibility("default")]] std::string also_matched(const JsonValue& record);

}  // namespace bv::alert_normalizer

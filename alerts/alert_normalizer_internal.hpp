// alerts/alert_normalizer_internal.hpp — helpers shared by the normalizer's source files.
// Not exported from the library. Pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <brackenvolde/json_value.hpp>

namespace bv::alert_normalizer {

// The payload's members; throws AlertTypeError when the payload is not a JSON object.
const JsonValue::object_t& payload_fields(const JsonValue& data);

// The value of a key that is present (null included), or nullptr when it is absent.
const JsonValue* find_key(const JsonValue::object_t& fields, std::string_view key);

// Every member a mapping reads or that tells the source, found in one pass: the value of
// the first member of each name (null included), or nullptr when it is absent.
struct PayloadKeys {
  const JsonValue* ticker = nullptr;
  const JsonValue* price = nullptr;
  const JsonValue* close = nullptr;
  const JsonValue* alert_name = nullptr;
  const JsonValue* alert = nullptr;
  const JsonValue* time = nullptr;
  const JsonValue* timestamp = nullptr;
  const JsonValue* exchange = nullptr;
  const JsonValue* text = nullptr;
  const JsonValue* source = nullptr;
  const JsonValue* message = nullptr;
};
PayloadKeys read_payload_keys(const JsonValue::object_t& fields);

// The source a payload is given: "tradingview" or "discord" by its keys, else the hint
// lower-cased ("unknown" without one).
std::string detected_source(const PayloadKeys& keys, std::string_view hint);

// The mapping a source is normalized with: "tradingview", "discord" or "generic".
std::string_view mapping_of(std::string_view source);

// The first of two members that is present, or nullptr.
inline const JsonValue* first_of(const JsonValue* first, const JsonValue* second) {
  return first != nullptr ? first : second;
}

class AlertNormalizer;

// _detect_direction without the copy: "buy", "sell", "flat" or "unknown".
std::string_view detected_direction(const AlertNormalizer& normalizer, const JsonValue& text);

// Which step of the timestamp rule gave the result.
enum class TimestampStep {
  not_truthy,    // null
  letter,        // holds an upper-case T or Z: kept as it is
  seconds,       // a number read as epoch seconds
  milliseconds,  // a number above 1000000000000, divided by 1000
  out_of_range,  // a number outside the years 1 to 9999 (or not finite): kept as it is
  date_time,     // "YYYY-MM-DD HH:MM:SS"
  unchanged,     // none of these: kept as it is
};

struct TimestampReading {
  JsonValue value;  // what _parse_timestamp returns
  TimestampStep step = TimestampStep::not_truthy;
  std::optional<double> number;  // the number read, before any division
};

// The timestamp rule with the step that decided it; _parse_timestamp is its value.
TimestampReading read_timestamp(const JsonValue& time_str);

// Hints, as text, for a payload whose keys look like a copied alert template's that the
// mapping ("tradingview", "discord" or "generic") does not read, for keys that are slips of
// read ones (misspelt_keys), and for placeholders such as "{{close}}" that were sent
// unfilled. data must be a JSON object.
JsonValue template_hints(const JsonValue& data, std::string_view mapping);

// Lower-cases A-Z only. Bytes of multi-byte UTF-8 sequences are all >= 0x80, so they are
// never touched; letters beyond ASCII keep their case.
void ascii_lower(std::string& text) noexcept;

}  // namespace bv::alert_normalizer

// alerts/alert_normalizer_internal.hpp — helpers shared by the normalizer's source files.
// Not exported from the library. Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "common/json_value.hpp"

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

// The first of two members that is present, or nullptr.
inline const JsonValue* first_of(const JsonValue* first, const JsonValue* second) {
  return first != nullptr ? first : second;
}

// Lower-cases A-Z only. Bytes of multi-byte UTF-8 sequences are all >= 0x80, so they are
// never touched; letters beyond ASCII keep their case.
void ascii_lower(std::string& text) noexcept;

}  // namespace bv::alert_normalizer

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

// Lower-cases A-Z only. Bytes of multi-byte UTF-8 sequences are all >= 0x80, so they are
// never touched; letters beyond ASCII keep their case.
void ascii_lower(std::string& text) noexcept;

}  // namespace bv::alert_normalizer

/*
 * Gives access to a payload's members without copying them. payload_fields checks the type and
 * exposes the object, in which find_key and read_payload_keys look members up. What they return
 * points into the caller's payload, so it must outlive them and stay unmodified.
 */
#include "alerts/alert_normalizer_internal.hpp"

#include <brackenvolde/alert_normalizer.hpp>

namespace bv::alert_normalizer {

const JsonValue::object_t& payload_fields(const JsonValue& data) {
  if (!data.is_object()) {
    throw AlertTypeError(std::string("alert payload must be a JSON object, not ") +
                         data.type_name());
  }
  return data.get_ref<const JsonValue::object_t&>();
}

const JsonValue* find_key(const JsonValue::object_t& fields, std::string_view key) {
  // Payloads have a handful of keys; a linear scan beats any index here.
  for (const auto& [name, value] : fields) {
    if (name == key) return &value;
  }
  return nullptr;
}

PayloadKeys read_payload_keys(const JsonValue::object_t& fields) {
  PayloadKeys keys;
  // The first occurrence wins, so a repeated key resolves as it does in find_key.
  const auto take = [](const JsonValue*& slot, const JsonValue& value) {
    if (slot == nullptr) slot = &value;
  };
  for (const auto& [name, value] : fields) {
    // The length narrows the comparisons: "symbol" is tested against two names only. A new key
    // must go under the case of its own length, or it never matches.
    switch (name.size()) {
      case 4:
        if (name == "text") take(keys.text, value);
        else if (name == "time") take(keys.time, value);
        break;
      case 5:
        if (name == "price") take(keys.price, value);
        else if (name == "close") take(keys.close, value);
        else if (name == "alert") take(keys.alert, value);
        break;
      case 6:
        if (name == "ticker") take(keys.ticker, value);
        else if (name == "source") take(keys.source, value);
        break;
      case 7:
        if (name == "message") take(keys.message, value);
        break;
      case 8:
        if (name == "exchange") take(keys.exchange, value);
        break;
      case 9:
        if (name == "timestamp") take(keys.timestamp, value);
        break;
      case 10:
        if (name == "alert_name") take(keys.alert_name, value);
        break;
      default:
        break;
    }
  }
  return keys;
}

// Bytes outside A to Z stay unchanged, so UTF-8 sequences survive.
void ascii_lower(std::string& text) noexcept {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

}  // namespace bv::alert_normalizer

#include "alerts/alert_normalizer_internal.hpp"

#include "alerts/alert_normalizer.hpp"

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

void ascii_lower(std::string& text) noexcept {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

}  // namespace bv::alert_normalizer

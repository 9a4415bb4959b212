#include <brackenvolde/alert_normalizer.hpp>

#include <utility>

namespace bv::alert_normalizer {

const AlertNormalizer& get_normalizer() {
  // The language makes this first-use initialization safe when threads race to it.
  static const AlertNormalizer instance;
  return instance;
}

JsonValue normalize_alert(const JsonValue& data, std::string_view source_hint) {
  return get_normalizer().normalize(data, source_hint);
}

JsonValue normalize_alert(JsonValue&& data, std::string_view source_hint) {
  return get_normalizer().normalize(std::move(data), source_hint);
}

}  // namespace bv::alert_normalizer

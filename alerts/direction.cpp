#include "alerts/alert_normalizer.hpp"

#include <string>

#include "alerts/alert_normalizer_internal.hpp"

namespace bv::alert_normalizer {

std::string AlertNormalizer::_detect_direction(const JsonValue& text) const {
  if (!is_truthy(text)) return "unknown";
  std::string lowered = value_text(text);
  // Matching is caseless anyway; lowering ASCII keeps the text as the rules state it
  // without touching multi-byte UTF-8.
  ascii_lower(lowered);
  // The order of the tests is the tie-break: buy, then sell, then flat.
  if (buy_regex.search(lowered)) return "buy";
  if (sell_regex.search(lowered)) return "sell";
  if (flat_regex.search(lowered)) return "flat";
  return "unknown";
}

}  // namespace bv::alert_normalizer

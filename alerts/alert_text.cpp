/*
 * Builds the one-line text of a trade alert from its ticker, direction, price and name, in that
 * order. The ticker, price and name are each left out when not truthy, and the direction when it
 * is "unknown". For ticker "ABC", direction "buy", a price written as 12.5 and the name "Breakout"
 * it gives "ABC BUY @ 12.5 — Breakout".
 */
#include <brackenvolde/alert_normalizer.hpp>

#include <string>

namespace bv::alert_normalizer {
namespace {

// An unknown direction becomes an empty part, which join_with_space skips without adding a space.
std::string direction_part(std::string_view direction) {
  if (direction == "unknown") return {};
  std::string upper(direction);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

void join_with_space(std::string& text, std::string_view part) {
  if (part.empty()) return;
  if (!text.empty()) text += ' ';
  text += part;
}

}  // namespace

std::string AlertNormalizer::_build_alert_text(const JsonValue& ticker, std::string_view direction,
                                               const JsonValue& price,
                                               const JsonValue& alert_name) const {
  std::string text;
  text.reserve(64);  // one allocation for a typical trade call
  if (is_truthy(ticker)) {
    // Only the ticker must be a string: a truthy one of another type throws, while price and name
    // go through value_text.
    if (!ticker.is_string()) {
      throw AlertTypeError(std::string("alert ticker must be a string, not ") + ticker.type_name());
    }
    text = ticker.get_ref<const JsonValue::string_t&>();
  }
  join_with_space(text, direction_part(direction));
  if (is_truthy(price)) {
    if (!text.empty()) text += ' ';
    text += "@ ";
    text += value_text(price);
  }
  if (is_truthy(alert_name)) {
    text += " \u2014 ";
    text += value_text(alert_name);
  }
  return text;
}

}  // namespace bv::alert_normalizer

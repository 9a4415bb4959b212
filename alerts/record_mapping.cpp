/*
 * Applies the TradingView rules to members already chosen, a null pointer meaning an absent one;
 * the direction is detected from the alert name first, because building the text takes it as an
 * argument.
 */
#include "alerts/record_mapping.hpp"

#include <brackenvolde/alert_normalizer.hpp>

#include <utility>

namespace bv::alert_normalizer {

TradingViewRuling apply_tradingview_rules(const AlertNormalizer& normalizer,
                                          const JsonValue* ticker, const JsonValue* price,
                                          const JsonValue* alert_name, const JsonValue* time) {
  static const JsonValue empty_string = "";
  static const JsonValue zero = 0;
  const JsonValue& name = alert_name != nullptr ? *alert_name : empty_string;
  TradingViewRuling ruling;
  ruling.direction = detected_direction(normalizer, name);
  ruling.text = normalizer._build_alert_text(ticker != nullptr ? *ticker : empty_string,
                                             ruling.direction, price != nullptr ? *price : zero,
                                             name);
  // An absent time is the empty string, which gives null.
  if (time != nullptr) {
    // The number 1700000000, for example, gives "2023-11-14T22:13:20Z" with the step seconds;
    // without a time the ruling keeps its defaults, null and not_truthy.
    TimestampReading reading = read_timestamp(*time);
    ruling.timestamp = std::move(reading.value);
    ruling.timestamp_step = reading.step;
  }
  return ruling;
}

}  // namespace bv::alert_normalizer

// alerts/record_mapping.hpp — which of a payload's members fill each place of the record: the
// source rule and the three mappings, written once over any way of asking whether a payload
// has a member (a parsed payload's keys, or a view of a payload held elsewhere), and the
// TradingView rules applied to the members chosen. Not exported. Pure; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <brackenvolde/json_value.hpp>

#include "alerts/alert_normalizer_internal.hpp"

namespace bv::alert_normalizer {

// Every member a mapping reads or that tells the source.
enum class PayloadKey {
  ticker, price, close, alert_name, alert, time, timestamp, exchange, text, source, message,
};

// Static, not in the function: a constexpr local array is built on every call.
inline constexpr std::string_view PAYLOAD_KEY_NAMES[] = {
    "ticker", "price", "close", "alert_name", "alert", "time",
    "timestamp", "exchange", "text", "source", "message"};

constexpr std::string_view key_name(PayloadKey key) {
  return PAYLOAD_KEY_NAMES[static_cast<int>(key)];
}

// The member of PayloadKeys for a key.
inline const JsonValue* member_of(const PayloadKeys& keys, PayloadKey key) {
  switch (key) {
    case PayloadKey::ticker: return keys.ticker;
    case PayloadKey::price: return keys.price;
    case PayloadKey::close: return keys.close;
    case PayloadKey::alert_name: return keys.alert_name;
    case PayloadKey::alert: return keys.alert;
    case PayloadKey::time: return keys.time;
    case PayloadKey::timestamp: return keys.timestamp;
    case PayloadKey::exchange: return keys.exchange;
    case PayloadKey::text: return keys.text;
    case PayloadKey::source: return keys.source;
    case PayloadKey::message: return keys.message;
  }
  return nullptr;
}

// For each place of the record, the payload member that fills it; none where the place
// takes its stand-in ("" for a text, ticker or alert name, null for a timestamp, 0 for a
// price, the source name for a source).
struct RecordMapping {
  bool tradingview = false;
  std::string source_name;  // the detected source
  std::optional<PayloadKey> text, timestamp, source;         // Discord and generic
  std::optional<PayloadKey> ticker, price, alert_name, time;  // TradingView
};

// Has is any callable `bool(PayloadKey)`. Members are asked for in the order the rules
// name them, and no more than the rules need. The keys are template arguments, so that a
// Has over a parsed payload's members becomes a test of the member itself.
template <PayloadKey First, PayloadKey... Rest, typename Has>
std::optional<PayloadKey> first_present(const Has& has) {
  if (has(First)) return First;
  if constexpr (sizeof...(Rest) > 0) {
    return first_present<Rest...>(has);
  } else {
    return std::nullopt;
  }
}

// The source a payload is given: "tradingview" or "discord" by its keys, else the hint
// lower-cased ("unknown" without one).
template <typename Has>
std::string detected_source_of(const Has& has, std::string_view hint) {
  if (has(PayloadKey::ticker) || has(PayloadKey::alert_name) || has(PayloadKey::exchange)) {
    return "tradingview";
  }
  if (has(PayloadKey::text) && has(PayloadKey::source)) return "discord";
  if (hint.empty()) return "unknown";
  std::string source(hint);
  ascii_lower(source);
  return source;
}

template <typename Has>
RecordMapping tradingview_mapping(const Has& has) {
  RecordMapping mapping;
  mapping.tradingview = true;
  mapping.source_name = "tradingview";
  mapping.ticker = first_present<PayloadKey::ticker>(has);
  mapping.price = first_present<PayloadKey::price, PayloadKey::close>(has);
  mapping.alert_name = first_present<PayloadKey::alert_name, PayloadKey::alert>(has);
  mapping.time = first_present<PayloadKey::time, PayloadKey::timestamp>(has);
  return mapping;
}

template <typename Has>
RecordMapping discord_mapping(const Has& has) {
  RecordMapping mapping;
  mapping.source_name = "discord";
  mapping.text = first_present<PayloadKey::text>(has);
  mapping.timestamp = first_present<PayloadKey::timestamp>(has);
  mapping.source = first_present<PayloadKey::source>(has);
  return mapping;
}

template <typename Has>
RecordMapping generic_mapping(const Has& has, std::string source) {
  RecordMapping mapping;
  mapping.source_name = std::move(source);
  mapping.text = first_present<PayloadKey::text, PayloadKey::message, PayloadKey::alert>(has);
  mapping.timestamp = first_present<PayloadKey::timestamp, PayloadKey::time>(has);
  return mapping;
}

// normalize's choice: the detected source's mapping.
template <typename Has>
RecordMapping payload_mapping(const Has& has, std::string_view hint) {
  std::string source = detected_source_of(has, hint);
  if (source == "tradingview") return tradingview_mapping(has);
  if (source == "discord") return discord_mapping(has);
  return generic_mapping(has, std::move(source));
}

// What the TradingView rules make of the members chosen (nullptr: absent).
struct TradingViewRuling {
  std::string_view direction;
  std::string text;
  JsonValue timestamp;  // a string or null
  TimestampStep timestamp_step = TimestampStep::not_truthy;
};
TradingViewRuling apply_tradingview_rules(const AlertNormalizer& normalizer,
                                          const JsonValue* ticker, const JsonValue* price,
                                          const JsonValue* alert_name, const JsonValue* time);

}  // namespace bv::alert_normalizer

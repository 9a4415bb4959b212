/*
 * Explains how one payload is normalized: which rule named its source, and where the direction,
 * text and time came from. explain_alert finds the payload's keys once, and the mapping that
 * source_part chooses decides which helpers describe the rest. These helpers work the rules out
 * again beside the normalizer, so a change to a rule there has to be repeated here. The record
 * itself comes from normalize_alert, so it shows the real outcome next to the explanation.
 */
#include <brackenvolde/alert_explanation.hpp>

#include <string>
#include <utility>

#include <brackenvolde/alert_normalizer.hpp>
#include "alerts/alert_normalizer_internal.hpp"
#include "common/json_text.hpp"

namespace bv::alert_normalizer {
namespace {

// The source rule as _detect_source applies it, with what made it fire.
JsonValue source_part(const PayloadKeys& keys, std::string_view hint) {
  JsonValue keys_seen = JsonValue::array();
  if (keys.ticker != nullptr) keys_seen.push_back("ticker");
  if (keys.alert_name != nullptr) keys_seen.push_back("alert_name");
  if (keys.exchange != nullptr) keys_seen.push_back("exchange");
  // One of the three keys is enough, and they are tested before the Discord pair: a payload with
  // exchange, text and source is still "tradingview". Presence counts, not value, so a null ticker
  // fires the rule too.
  if (!keys_seen.empty()) {
    return {{"name", "tradingview"}, {"mapping", "tradingview"}, {"rule", "key"},
            {"keys", std::move(keys_seen)}};
  }
  // Both keys are needed; text alone falls through to the hint.
  if (keys.text != nullptr && keys.source != nullptr) {
    return {{"name", "discord"}, {"mapping", "discord"}, {"rule", "keys"},
            {"keys", {"text", "source"}}};
  }
  if (hint.empty()) {
    return {{"name", "unknown"}, {"mapping", "generic"}, {"rule", "default"}};
  }
  std::string name(hint);
  // The name and the mapping use the lower-cased hint, while "hint" keeps the caller's spelling:
  // "Discord" gives name and mapping "discord", and "Webhook" gives name "webhook" with mapping
  // "generic".
  ascii_lower(name);
  const std::string_view mapping = mapping_of(name);
  return {{"name", name}, {"mapping", mapping}, {"rule", "hint"},
          {"hint", std::string(hint)}};
}

// The key of the first member present among two, or null.
JsonValue key_of(const JsonValue* first, const char* first_name, const JsonValue* second,
                 const char* second_name) {
  // The arguments must come in the same order as in the first_of call that picks the value, or the
  // reported key would not be the one that was read.
  if (first != nullptr) return first_name;
  if (second != nullptr) return second_name;
  return nullptr;
}

JsonValue used_part(const char* part, JsonValue key, std::string text) {
  return {{"part", part}, {"key", std::move(key)}, {"used", true}, {"text", std::move(text)}};
}

JsonValue dropped_part(const char* part, JsonValue key, std::string why) {
  return {{"part", part}, {"key", std::move(key)}, {"used", false}, {"why", std::move(why)}};
}

// The value is shown as JSON, so null reads "null is not truthy" and a string keeps its quotes.
std::string not_truthy(const JsonValue& value) {
  return to_json_text(value, JsonStyle::compact) + " is not truthy";
}

// The four parts of a TradingView text, each used or dropped, and the text they join into
// (null when the ticker makes the record fail).
JsonValue tradingview_text(const PayloadKeys& keys, const std::string& direction) {
  // The steps follow _build_alert_text in order, tests and separators, so that the joined text
  // equals the record's text.
  JsonValue parts = JsonValue::array();
  std::string joined;
  bool failed = false;
  const auto join = [&](const std::string& piece) {
    if (!joined.empty()) joined += ' ';
    joined += piece;
  };

  const JsonValue ticker_key = keys.ticker != nullptr ? JsonValue("ticker") : JsonValue(nullptr);
  if (keys.ticker == nullptr) {
    parts.push_back(dropped_part("ticker", ticker_key, "no ticker key"));
  } else if (!is_truthy(*keys.ticker)) {
    parts.push_back(dropped_part("ticker", ticker_key, not_truthy(*keys.ticker)));
  } else if (!keys.ticker->is_string()) {
    // _build_alert_text throws for such a ticker. Here the walk goes on, so the other parts are
    // still reported, and only the final value becomes null.
    failed = true;
    parts.push_back(dropped_part("ticker", ticker_key,
                                 std::string("not text but ") + keys.ticker->type_name() +
                                     ": the alert fails"));
  } else {
    const std::string& ticker = keys.ticker->get_ref<const JsonValue::string_t&>();
    parts.push_back(used_part("ticker", ticker_key, ticker));
    join(ticker);
  }

  if (direction == "unknown") {
    parts.push_back(dropped_part("direction", nullptr, "the direction is unknown"));
  } else {
    std::string upper = direction;
    // No range check is needed: a known direction is "buy", "sell" or "flat", all lower-case
    // letters.
    for (char& c : upper) c = static_cast<char>(c - 'a' + 'A');
    parts.push_back(used_part("direction", nullptr, upper));
    join(upper);
  }

  // close is read only when the price key is absent. With a null price and a close of 5, the null
  // is chosen and the part is dropped.
  const JsonValue* price = first_of(keys.price, keys.close);
  JsonValue price_key = key_of(keys.price, "price", keys.close, "close");
  if (price == nullptr) {
    parts.push_back(dropped_part("price", nullptr, "no price or close key, so 0, not truthy"));
  } else if (!is_truthy(*price)) {
    parts.push_back(dropped_part("price", std::move(price_key), not_truthy(*price)));
  } else {
    const std::string piece = "@ " + value_text(*price);
    parts.push_back(used_part("price", std::move(price_key), piece));
    join(piece);
  }

  const JsonValue* alert_name = first_of(keys.alert_name, keys.alert);
  JsonValue name_key = key_of(keys.alert_name, "alert_name", keys.alert, "alert");
  if (alert_name == nullptr) {
    parts.push_back(dropped_part("alert_name", nullptr, "no alert_name or alert key"));
  } else if (!is_truthy(*alert_name)) {
    parts.push_back(dropped_part("alert_name", std::move(name_key), not_truthy(*alert_name)));
  } else {
    const std::string name = value_text(*alert_name);
    parts.push_back(used_part("alert_name", std::move(name_key), name));
    // The dash brings its own leading space, so join is not used; the part's "text" holds the bare
    // name without the dash.
    joined += " \u2014 " + name;
  }
  return {{"value", failed ? JsonValue(nullptr) : JsonValue(joined)}, {"parts", std::move(parts)}};
}

// The text of the other mappings: one member passed through as it is, or "".
JsonValue passed_text(const JsonValue* value, JsonValue key, const char* absent_why) {
  // Only an absent member gives the empty string. A present one is copied whatever its type, null
  // included, with no truthiness test.
  if (value == nullptr) {
    return {{"value", ""}, {"parts", {dropped_part("text", nullptr, absent_why)}}};
  }
  return {{"value", *value},
          {"parts", {{{"part", "text"}, {"key", std::move(key)}, {"used", true},
                      {"why", "passed through as it is"}}}}};
}

const char* step_name(TimestampStep step) {
  // Without a default label, a compiler can warn when a new TimestampStep has no name here.
  switch (step) {
    case TimestampStep::not_truthy: return "not_truthy";
    case TimestampStep::letter: return "letter";
    case TimestampStep::seconds: return "seconds";
    case TimestampStep::milliseconds: return "milliseconds";
    case TimestampStep::out_of_range: return "out_of_range";
    case TimestampStep::date_time: return "date_time";
    case TimestampStep::unchanged: return "unchanged";
  }
  return "";
}

JsonValue tradingview_time(const PayloadKeys& keys) {
  // time comes before timestamp here, the reverse of the generic mapping.
  const JsonValue* time = first_of(keys.time, keys.timestamp);
  if (time == nullptr) {
    return {{"key", nullptr}, {"read", nullptr}, {"step", "absent"}, {"value", nullptr}};
  }
  TimestampReading reading = read_timestamp(*time);
  JsonValue part = {{"key", key_of(keys.time, "time", keys.timestamp, "timestamp")},
                    {"read", *time},
                    {"step", step_name(reading.step)}};
  // Present only when the rule read a number, and given before any division: 1700000000000 is
  // shown in full although the "milliseconds" step divides it by 1000.
  if (reading.number) part["number"] = *reading.number;
  part["value"] = std::move(reading.value);
  return part;
}

// No timestamp rule runs on this path, so "read" and "value" are the same. A null member that is
// present reports "passed_through", not "absent".
JsonValue passed_time(const JsonValue* value, JsonValue key) {
  if (value == nullptr) {
    return {{"key", nullptr}, {"read", nullptr}, {"step", "absent"}, {"value", nullptr}};
  }
  return {{"key", std::move(key)}, {"read", *value}, {"step", "passed_through"}, {"value", *value}};
}

}  // namespace

JsonValue explain_alert(const JsonValue& data, std::string_view source_hint) {
  // A payload that is not an object throws AlertTypeError from here, outside the try below, so the
  // caller gets the exception and no explanation. The keys point into data.
  const PayloadKeys keys = read_payload_keys(payload_fields(data));
  JsonValue source = source_part(keys, source_hint);
  // A copy, because source is moved into the explanation before template_hints uses the mapping.
  const std::string mapping = source["mapping"].get<std::string>();

  // Stays null for the Discord and generic mappings, which read no direction.
  JsonValue direction;
  JsonValue text;
  JsonValue time;
  if (mapping == "tradingview") {
    const JsonValue* alert_name = first_of(keys.alert_name, keys.alert);
    const JsonValue tested = alert_name != nullptr ? *alert_name : JsonValue("");
    direction = {{"key", key_of(keys.alert_name, "alert_name", keys.alert, "alert")}};
    JsonValue decision = explain_direction(tested);
    // The decision's members join the "key" already set. This has to come before tradingview_text,
    // which is given direction["value"].
    for (auto& [name, value] : decision.get_ref<JsonValue::object_t&>()) {
      direction[name] = std::move(value);
    }
    text = tradingview_text(keys, direction["value"].get<std::string>());
    time = tradingview_time(keys);
  } else if (mapping == "discord") {
    text = passed_text(keys.text, "text", "no text key, so the empty string");
    time = passed_time(keys.timestamp, "timestamp");
  } else {
    // The order is text, message, alert, and the key chosen below must follow it. With message and
    // alert both present, message is passed on.
    const JsonValue* message = first_of(keys.text, first_of(keys.message, keys.alert));
    JsonValue message_key = keys.text != nullptr      ? JsonValue("text")
                            : keys.message != nullptr ? JsonValue("message")
                            : keys.alert != nullptr   ? JsonValue("alert")
                                                      : JsonValue(nullptr);
    text = passed_text(message, std::move(message_key),
                       "no text, message or alert key, so the empty string");
    // With time 1 and timestamp 2, this mapping reports 2, where the TradingView one reads 1.
    time = passed_time(first_of(keys.timestamp, keys.time),
                       key_of(keys.timestamp, "timestamp", keys.time, "time"));
  }

  JsonValue explanation = {{"source", std::move(source)},
                           {"direction", std::move(direction)},
                           {"text", std::move(text)},
                           {"time", std::move(time)},
                           {"hints", template_hints(data, mapping)}};
  // A ticker that is truthy but not a string makes normalize_alert throw. The error's text is then
  // kept beside a null record, and the parts worked out above still reach the caller.
  try {
    explanation["record"] = normalize_alert(data, source_hint);
  } catch (const AlertTypeError& error) {
    explanation["record"] = nullptr;
    explanation["error"] = error.what();
  }
  return explanation;
}

// Chooses the mapping from the keys and hint as explain_alert does, but builds neither the
// explanation nor the record. It also throws AlertTypeError when data is not an object.
JsonValue alert_hints(const JsonValue& data, std::string_view source_hint) {
  const std::string source = detected_source(read_payload_keys(payload_fields(data)), source_hint);
  return template_hints(data, mapping_of(source));
}

}  // namespace bv::alert_normalizer

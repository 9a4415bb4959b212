#include <brackenvolde/alert_normalizer.hpp>

#include <span>
#include <string>
#include <utility>

#include "alerts/alert_normalizer_internal.hpp"
#include "alerts/record_mapping.hpp"
#include "common/json_text.hpp"

namespace bv::alert_normalizer {
namespace {

std::string join_patterns(std::span<const std::string_view> patterns) {
  std::string alternation;
  for (const std::string_view pattern : patterns) {
    if (!alternation.empty()) alternation += '|';
    alternation += pattern;
  }
  return alternation;
}

constexpr bool is_bounded_by_word_boundaries(std::string_view pattern) {
  return pattern.size() > 4 && pattern.starts_with(R"(\b)") && pattern.ends_with(R"(\b)");
}

template <std::size_t N>
constexpr bool all_bounded(const std::array<std::string_view, N>& patterns) {
  for (const std::string_view pattern : patterns) {
    if (!is_bounded_by_word_boundaries(pattern)) return false;
  }
  return true;
}

static_assert(all_bounded(AlertNormalizer::BUY_PATTERNS) &&
              all_bounded(AlertNormalizer::SELL_PATTERNS) &&
              all_bounded(AlertNormalizer::FLAT_PATTERNS));

// The patterns without their common \b...\b, joined with "|": \b(?:x|y)\b is \bx\b|\by\b,
// and PCRE2 finds its first letters in one step instead of trying every alternative at
// every position.
std::string join_words(std::span<const std::string_view> patterns) {
  std::string alternation;
  for (const std::string_view pattern : patterns) {
    if (!alternation.empty()) alternation += '|';
    alternation += pattern.substr(2, pattern.size() - 4);
  }
  return alternation;
}

// The record's values before the record is built: those taken from the payload point
// into it (nullptr when absent), so that a record can be written without copying them.
// Valid while the payload lives.
struct RecordFields {
  const JsonValue* text = nullptr;  // when absent: built_text
  std::string built_text;           // TradingView's text, else ""
  const JsonValue* timestamp = nullptr;  // when absent: read_time
  JsonValue read_time;                   // TradingView's timestamp rule, else null
  const JsonValue* source = nullptr;     // when absent: source_name
  std::string source_name;
  // The TradingView mapping's metadata; when absent, "" for ticker and alert name, 0 for price.
  bool tradingview = false;
  const JsonValue* ticker = nullptr;
  const JsonValue* price = nullptr;
  const JsonValue* alert_name = nullptr;
  std::string_view direction;
};

// The member a mapping chose, or nullptr.
const JsonValue* chosen(const PayloadKeys& keys, std::optional<PayloadKey> key) {
  return key ? member_of(keys, *key) : nullptr;
}

RecordFields record_fields(const AlertNormalizer& normalizer, const PayloadKeys& keys,
                           RecordMapping&& mapping) {
  RecordFields fields;
  fields.source_name = std::move(mapping.source_name);
  if (!mapping.tradingview) {
    fields.text = chosen(keys, mapping.text);
    fields.timestamp = chosen(keys, mapping.timestamp);
    fields.source = chosen(keys, mapping.source);
    return fields;
  }
  fields.tradingview = true;
  fields.ticker = chosen(keys, mapping.ticker);
  fields.price = chosen(keys, mapping.price);
  fields.alert_name = chosen(keys, mapping.alert_name);
  TradingViewRuling ruling = apply_tradingview_rules(normalizer, fields.ticker, fields.price,
                                                     fields.alert_name, chosen(keys, mapping.time));
  fields.direction = ruling.direction;
  fields.built_text = std::move(ruling.text);
  fields.read_time = std::move(ruling.timestamp);
  return fields;
}

auto has_member(const PayloadKeys& keys) {
  return [&keys](PayloadKey key) { return member_of(keys, key) != nullptr; };
}

RecordFields read_record_fields(const AlertNormalizer& normalizer, const JsonValue& data,
                                std::string_view source_hint) {
  const PayloadKeys keys = read_payload_keys(payload_fields(data));
  return record_fields(normalizer, keys, payload_mapping(has_member(keys), source_hint));
}

// A copy of the member found, else the fallback (made only when it is needed: an empty
// string is an allocation).
template <typename Fallback>
JsonValue value_or(const JsonValue* value, Fallback&& fallback) {
  return value != nullptr ? *value : JsonValue(std::forward<Fallback>(fallback));
}

JsonValue new_object(std::size_t size) {
  JsonValue object(JsonValue::value_t::object);
  object.get_ref<JsonValue::object_t&>().reserve(size);
  return object;
}

// Keys are fixed and distinct, so they are appended without the lookup operator[] does.
void append_member(JsonValue& object, const char* key, JsonValue value) {
  object.get_ref<JsonValue::object_t&>().emplace_back(key, std::move(value));
}

template <typename Payload>
JsonValue build_record(RecordFields&& fields, Payload&& data) {
  JsonValue record = new_object(4);
  append_member(record, "text", value_or(fields.text, std::move(fields.built_text)));
  append_member(record, "timestamp", value_or(fields.timestamp, std::move(fields.read_time)));
  append_member(record, "source", value_or(fields.source, std::move(fields.source_name)));
  JsonValue metadata = new_object(fields.tradingview ? 5 : 1);
  // The metadata's copies are made before the payload may be moved into it.
  JsonValue ticker, price, alert_name;
  if (fields.tradingview) {
    ticker = value_or(fields.ticker, "");
    price = value_or(fields.price, 0);
    alert_name = value_or(fields.alert_name, "");
  }
  append_member(metadata, "original", std::forward<Payload>(data));
  if (fields.tradingview) {
    append_member(metadata, "ticker", std::move(ticker));
    append_member(metadata, "price", std::move(price));
    append_member(metadata, "direction", std::string(fields.direction));
    append_member(metadata, "alert_name", std::move(alert_name));
  }
  append_member(record, "metadata", std::move(metadata));
  return record;
}

// A metadata member (at depth 2 of the record), or the text of its fallback.
void write_member_or(std::string& out, const JsonValue* value, std::string_view fallback_text) {
  if (value != nullptr) {
    append_json_text(out, *value, JsonStyle::compact, 2);
  } else {
    out += fallback_text;
  }
}

void write_record(std::string& out, const RecordFields& fields, const JsonValue& data) {
  // The record's own members sit at depth 1, the metadata's at depth 2.
  out += R"({"text":)";
  if (fields.text != nullptr) {
    append_json_text(out, *fields.text, JsonStyle::compact, 1);
  } else {
    append_json_string(out, fields.built_text);
  }
  out += R"(,"timestamp":)";
  append_json_text(out, fields.timestamp != nullptr ? *fields.timestamp : fields.read_time,
                   JsonStyle::compact, 1);
  out += R"(,"source":)";
  if (fields.source != nullptr) {
    append_json_text(out, *fields.source, JsonStyle::compact, 1);
  } else {
    append_json_string(out, fields.source_name);
  }
  out += R"(,"metadata":{"original":)";
  append_json_text(out, data, JsonStyle::compact, 2);
  if (fields.tradingview) {
    // Absent members are written as the record holds them: "" and 0.
    out += R"(,"ticker":)";
    write_member_or(out, fields.ticker, R"("")");
    out += R"(,"price":)";
    write_member_or(out, fields.price, "0");
    out += R"(,"direction":)";
    append_json_string(out, fields.direction);
    out += R"(,"alert_name":)";
    write_member_or(out, fields.alert_name, R"("")");
  }
  out += "}}";
}

}  // namespace

std::string detected_source(const PayloadKeys& keys, std::string_view hint) {
  return detected_source_of(has_member(keys), hint);
}

std::string_view mapping_of(std::string_view source) {
  // A literal each time, so the view outlives the text it was worked out from.
  if (source == "tradingview") return "tradingview";
  if (source == "discord") return "discord";
  return "generic";
}

AlertNormalizer::AlertNormalizer()
    : buy_regex(join_patterns(BUY_PATTERNS)),
      sell_regex(join_patterns(SELL_PATTERNS)),
      flat_regex(join_patterns(FLAT_PATTERNS)),
      direction_regex(R"(\b(?:()" + join_words(BUY_PATTERNS) + ")|(" + join_words(SELL_PATTERNS) +
                      ")|(" + join_words(FLAT_PATTERNS) + R"())\b)") {}

JsonValue AlertNormalizer::normalize(const JsonValue& data, std::string_view source_hint) const {
  return build_record(read_record_fields(*this, data, source_hint), data);
}

JsonValue AlertNormalizer::normalize(JsonValue&& data, std::string_view source_hint) const {
  return build_record(read_record_fields(*this, data, source_hint), std::move(data));
}

std::string AlertNormalizer::_detect_source(const JsonValue& data, std::string_view hint) const {
  return detected_source(read_payload_keys(payload_fields(data)), hint);
}

JsonValue AlertNormalizer::_normalize_tradingview(const JsonValue& data) const {
  const PayloadKeys keys = read_payload_keys(payload_fields(data));
  return build_record(record_fields(*this, keys, tradingview_mapping(has_member(keys))), data);
}

JsonValue AlertNormalizer::_normalize_discord(const JsonValue& data) const {
  const PayloadKeys keys = read_payload_keys(payload_fields(data));
  return build_record(record_fields(*this, keys, discord_mapping(has_member(keys))), data);
}

JsonValue AlertNormalizer::_normalize_generic(const JsonValue& data,
                                              std::string_view source) const {
  const PayloadKeys keys = read_payload_keys(payload_fields(data));
  return build_record(
      record_fields(*this, keys, generic_mapping(has_member(keys), std::string(source))), data);
}

void append_alert_record(std::string& out, const JsonValue& data, std::string_view source_hint) {
  write_record(out, read_record_fields(get_normalizer(), data, source_hint), data);
}

}  // namespace bv::alert_normalizer

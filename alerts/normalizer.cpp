#include "alerts/alert_normalizer.hpp"

#include <span>
#include <string>
#include <utility>

#include "alerts/alert_normalizer_internal.hpp"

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

// A copy of the value found, else the fallback (made only when it is needed: an empty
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

// The record with metadata.original left null, for the caller to copy or move the payload in.
JsonValue make_record(JsonValue text, JsonValue timestamp, JsonValue source, JsonValue metadata) {
  JsonValue record = new_object(4);
  append_member(record, "text", std::move(text));
  append_member(record, "timestamp", std::move(timestamp));
  append_member(record, "source", std::move(source));
  append_member(record, "metadata", std::move(metadata));
  return record;
}

JsonValue metadata_with_original_only() {
  JsonValue metadata = new_object(1);
  append_member(metadata, "original", nullptr);
  return metadata;
}

JsonValue& original_slot(JsonValue& record) {
  JsonValue& metadata = record.get_ref<JsonValue::object_t&>().back().second;
  return metadata.get_ref<JsonValue::object_t&>().front().second;
}

std::string detected_source(const PayloadKeys& keys, std::string_view hint) {
  if (keys.ticker != nullptr || keys.alert_name != nullptr || keys.exchange != nullptr) {
    return "tradingview";
  }
  if (keys.text != nullptr && keys.source != nullptr) return "discord";
  if (hint.empty()) return "unknown";
  std::string source(hint);
  ascii_lower(source);
  return source;
}

JsonValue tradingview_record(const AlertNormalizer& normalizer, const PayloadKeys& keys) {
  JsonValue ticker = value_or(keys.ticker, "");
  JsonValue price = value_or(first_of(keys.price, keys.close), 0);
  JsonValue alert_name = value_or(first_of(keys.alert_name, keys.alert), "");
  const JsonValue* time = first_of(keys.time, keys.timestamp);
  std::string direction = normalizer._detect_direction(alert_name);

  JsonValue text = normalizer._build_alert_text(ticker, direction, price, alert_name);
  // An absent time is the empty string, which gives null.
  JsonValue timestamp = time != nullptr ? normalizer._parse_timestamp(*time) : JsonValue(nullptr);
  JsonValue metadata = new_object(5);
  append_member(metadata, "original", nullptr);
  append_member(metadata, "ticker", std::move(ticker));
  append_member(metadata, "price", std::move(price));
  append_member(metadata, "direction", std::move(direction));
  append_member(metadata, "alert_name", std::move(alert_name));
  return make_record(std::move(text), std::move(timestamp), "tradingview", std::move(metadata));
}

JsonValue discord_record(const PayloadKeys& keys) {
  return make_record(value_or(keys.text, ""), value_or(keys.timestamp, nullptr),
                     value_or(keys.source, "discord"), metadata_with_original_only());
}

JsonValue generic_record(const PayloadKeys& keys, std::string_view source) {
  return make_record(value_or(first_of(keys.text, first_of(keys.message, keys.alert)), ""),
                     value_or(first_of(keys.timestamp, keys.time), nullptr), std::string(source),
                     metadata_with_original_only());
}

JsonValue record_without_original(const AlertNormalizer& normalizer, const JsonValue& data,
                                  std::string_view source_hint) {
  const PayloadKeys keys = read_payload_keys(payload_fields(data));
  const std::string source = detected_source(keys, source_hint);
  if (source == "tradingview") return tradingview_record(normalizer, keys);
  if (source == "discord") return discord_record(keys);
  return generic_record(keys, source);
}

}  // namespace

AlertNormalizer::AlertNormalizer()
    : buy_regex(join_patterns(BUY_PATTERNS)),
      sell_regex(join_patterns(SELL_PATTERNS)),
      flat_regex(join_patterns(FLAT_PATTERNS)),
      direction_regex(R"(\b(?:()" + join_words(BUY_PATTERNS) + ")|(" + join_words(SELL_PATTERNS) +
                      ")|(" + join_words(FLAT_PATTERNS) + R"())\b)") {}

JsonValue AlertNormalizer::normalize(const JsonValue& data, std::string_view source_hint) const {
  JsonValue record = record_without_original(*this, data, source_hint);
  original_slot(record) = data;
  return record;
}

JsonValue AlertNormalizer::normalize(JsonValue&& data, std::string_view source_hint) const {
  JsonValue record = record_without_original(*this, data, source_hint);
  original_slot(record) = std::move(data);
  return record;
}

std::string AlertNormalizer::_detect_source(const JsonValue& data, std::string_view hint) const {
  return detected_source(read_payload_keys(payload_fields(data)), hint);
}

JsonValue AlertNormalizer::_normalize_tradingview(const JsonValue& data) const {
  JsonValue record = tradingview_record(*this, read_payload_keys(payload_fields(data)));
  original_slot(record) = data;
  return record;
}

JsonValue AlertNormalizer::_normalize_discord(const JsonValue& data) const {
  JsonValue record = discord_record(read_payload_keys(payload_fields(data)));
  original_slot(record) = data;
  return record;
}

JsonValue AlertNormalizer::_normalize_generic(const JsonValue& data, std::string_view source) const {
  JsonValue record = generic_record(read_payload_keys(payload_fields(data)), source);
  original_slot(record) = data;
  return record;
}

}  // namespace bv::alert_normalizer

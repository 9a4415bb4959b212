// Arbitrary bytes -> JSON -> alert record, with and without source hints, then written out.
// Only the failures the libraries document are expected; anything else, and any sanitizer
// report, is a fault.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "alerts/alert_normalizer.hpp"
#include "common/json_reader.hpp"
#include "common/json_text.hpp"

namespace {

using bv::JsonValue;
namespace alerts = bv::alert_normalizer;

void normalize_and_write(const JsonValue& payload, std::string_view hint) {
  try {
    const JsonValue record = alerts::normalize_alert(payload, hint);
    // A record nests the payload two levels deeper, so a payload near the depth bound
    // gives a record the writer refuses.
    try {
      std::string text = bv::to_json_text(record, bv::JsonStyle::compact);
      bv::append_json_text(text, record, bv::JsonStyle::indented);
    } catch (const bv::JsonDepthError&) {
    }
  } catch (const alerts::AlertTypeError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  JsonValue payload;
  try {
    payload = bv::parse_json(bytes);
  } catch (const nlohmann::json::parse_error&) {
    return 0;
  } catch (const nlohmann::json::out_of_range&) {  // a number beyond the range of a double
    return 0;
  } catch (const bv::JsonDepthError&) {
    return 0;
  }
  const alerts::AlertNormalizer& normalizer = alerts::get_normalizer();
  for (const std::string_view hint : {"unknown", "", "tradingview", "Discord", "Webhook"}) {
    normalize_and_write(payload, hint);
  }
  // The rules one by one, on the whole payload and on each member.
  normalizer._parse_timestamp(payload);
  normalizer._detect_direction(payload);
  if (payload.is_object()) {
    for (const auto& [key, value] : payload.items()) {
      normalizer._parse_timestamp(value);
      normalizer._detect_direction(value);
      try {
        normalizer._build_alert_text(value, key, value, value);
      } catch (const alerts::AlertTypeError&) {
      }
    }
  }
  normalize_and_write(JsonValue(payload), "x");
  return 0;
}

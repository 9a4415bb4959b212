// brackenvolde/alert_normalizer.hpp — turns TradingView webhooks, relayed Discord messages and
// any other JSON object into one alert record {text, timestamp, source, metadata}.
// Exported by libbv_alerts. An AlertNormalizer never changes after construction: any number
// of threads may share one. The only failure is AlertTypeError; nothing is logged.
#pragma once

#include <array>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include <brackenvolde/export.hpp>
#include <brackenvolde/input_limits.hpp>
#include <brackenvolde/json_value.hpp>

namespace bv::alert_normalizer {

// A TradingView payload whose ticker is truthy but not a string (or a payload that is
// not a JSON object).
class bv_alerts_export AlertTypeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  ~AlertTypeError() override;
};

class bv_alerts_export AlertNormalizer {
 public:
  static constexpr std::array<std::string_view, 7> BUY_PATTERNS = {
      R"(\bbuy\b)", R"(\blong\b)", R"(\bbullish\b)", R"(\bentry\s+long\b)",
      R"(\bgo\s+long\b)", R"(\blong\s+entry\b)", R"(\bbuy\s+signal\b)"};
  static constexpr std::array<std::string_view, 7> SELL_PATTERNS = {
      R"(\bsell\b)", R"(\bshort\b)", R"(\bbearish\b)", R"(\bentry\s+short\b)",
      R"(\bgo\s+short\b)", R"(\bshort\s+entry\b)", R"(\bsell\s+signal\b)"};
  static constexpr std::array<std::string_view, 6> FLAT_PATTERNS = {
      R"(\bflatten\b)", R"(\bclose\b)", R"(\bexit\b)",
      R"(\bflat\b)", R"(\bclose\s+all\b)", R"(\bexit\s+all\b)"};

  // Compiles the three tables. Throws std::bad_alloc only.
  AlertNormalizer();
  ~AlertNormalizer();
  AlertNormalizer(const AlertNormalizer&) = delete;
  AlertNormalizer& operator=(const AlertNormalizer&) = delete;

  // data must be a JSON object. Throws AlertTypeError.
  JsonValue normalize(const JsonValue& data, std::string_view source_hint = "unknown") const;
  // The same, moving the payload into metadata.original instead of copying it.
  JsonValue normalize(JsonValue&& data, std::string_view source_hint = "unknown") const;

  std::string _detect_source(const JsonValue& data, std::string_view hint) const;
  JsonValue _normalize_tradingview(const JsonValue& data) const;
  JsonValue _normalize_discord(const JsonValue& data) const;
  JsonValue _normalize_generic(const JsonValue& data, std::string_view source) const;

  // "buy", "sell", "flat" or "unknown".
  std::string _detect_direction(const JsonValue& text) const;
  // Throws AlertTypeError for a truthy ticker that is not a string.
  std::string _build_alert_text(const JsonValue& ticker, std::string_view direction,
                                const JsonValue& price, const JsonValue& alert_name) const;
  // An ISO 8601 UTC string, the input's own text, or null.
  JsonValue _parse_timestamp(const JsonValue& time_str) const;

 private:
  // What the tables compile to: the library's own (alerts/alert_normalizer_internal.hpp),
  // so that it may change without changing this class.
  struct Impl;
  friend const Impl& implementation(const AlertNormalizer& normalizer) noexcept;
  std::unique_ptr<const Impl> impl_;
};

// The process-wide instance, created on first use (safe when threads race to it).
bv_alerts_export const AlertNormalizer& get_normalizer();

// get_normalizer().normalize(data, source_hint).
bv_alerts_export JsonValue normalize_alert(const JsonValue& data,
                                           std::string_view source_hint = "unknown");
bv_alerts_export JsonValue normalize_alert(JsonValue&& data, std::string_view source_hint = "unknown");

// Appends the one-line JSON text of normalize_alert(data, source_hint) to out (compact,
// ASCII only, \uXXXX escapes) without building the record, for callers that only write
// records out. Throws what normalize_alert throws, and bv::JsonDepthError when the record
// would nest deeper than bv::MAX_JSON_DEPTH; out may then hold part of the record.
bv_alerts_export void append_alert_record(std::string& out, const JsonValue& data,
                                          std::string_view source_hint = "unknown");

}  // namespace bv::alert_normalizer

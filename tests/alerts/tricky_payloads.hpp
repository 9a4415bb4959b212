// tests/alerts/tricky_payloads.hpp — payloads that exercise every rule of the normalizer
// at once: each mapping, falsy and odd-typed members, names that hit several direction
// tables, times at every step of the timestamp rule. For tests that compare two ways of
// reaching a record.
#pragma once

#include <array>
#include <string_view>
#include <vector>

#include <brackenvolde/json_value.hpp>

namespace bv::alert_test {

// Hints to try each payload with: default, empty, and each mapping's name in any case.
inline constexpr std::array<std::string_view, 5> SOURCE_HINTS = {"unknown", "", "TradingView",
                                                                 "Discord", "Webhook"};

inline std::vector<JsonValue> tricky_payloads() {
  const std::vector<JsonValue> names = {
      "MES Long Entry", "Close long", "Flatten short", "exit all", "entry short",
      "go\u3000long", "LONG\u00c9", "\u00e9short", "Trend check", "Buy Signal sell signal",
      "{{strategy.order.action}}", "", nullptr, 0, 1.5, true, JsonValue::array({"buy"}),
      JsonValue::object({{"a", "sell"}}), std::string("\xff buy"), "close\nall long",
  };
  const std::vector<JsonValue> times = {
      "2026-05-27T14:30:00Z", 1716820200123, "1716820200", 1e12, 1000000000000,
      "2026-5-7 9:05:00", "yesterday", 0, "0", nullptr, -62135596801, " 1716820200 ", true,
      JsonValue::array({1}), 0.5, "1e400",
  };
  const std::vector<JsonValue> tickers = {"ES", "", 0, nullptr, 5, JsonValue::array({"ES"})};
  const std::vector<JsonValue> prices = {5234.5, "5234.50", 0, nullptr, 20, "{{close}}"};
  std::vector<JsonValue> payloads = {
      JsonValue::object(),
      {{"exchange", "CME"}},
      {{"text", "hi"}, {"source", "telegram"}},
      {{"text", nullptr}, {"source", nullptr}, {"timestamp", 5}},
      {{"message", "go long"}, {"time", "yesterday"}},
      {{"text", nullptr}, {"message", "m"}, {"alert", "a"}, {"timestamp", nullptr}, {"time", "t"}},
      {{"symbol", "ES"}, {"action", "buy"}, {"close", 1}, {"strategy", {{"order", {{"action", "sell"}}}}}},
  };
  for (std::size_t k = 0; k < names.size(); ++k) {
    for (std::size_t t = 0; t < times.size(); ++t) {
      const JsonValue& ticker = tickers[(k + t) % tickers.size()];
      const JsonValue& price = prices[(k * 3 + t) % prices.size()];
      payloads.push_back({{"ticker", ticker}, {"price", price}, {"alert_name", names[k]}, {"time", times[t]}});
      payloads.push_back({{"alert", names[k]}, {"close", price}, {"timestamp", times[t]}});
      payloads.push_back({{"text", names[k]}, {"source", names[(k + 1) % names.size()]},
                          {"timestamp", times[t]}});
      payloads.push_back({{"message", names[k]}, {"time", times[t]}});
    }
  }
  return payloads;
}

}  // namespace bv::alert_test

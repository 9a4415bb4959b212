/*
 * Builds a fixed text that shows two sample payloads, each followed by the record the real
 * normalizer makes of it, so the printed records follow the normalizer's current behaviour.
 */
#include "tools/alert/alert_tool.hpp"

#include <brackenvolde/alert_normalizer.hpp>
#include "common/json_text.hpp"

namespace bv::alert_tool {
namespace {

// No source hint is passed, so the record rests on what the sample itself contains. The text ends
// in a single newline.
void append_sample(std::string& out, const char* heading, const JsonValue& sample) {
  out += heading;
  out += '\n';
  out += to_json_text(sample);
  out += "\n\nNormalized:\n";
  out += to_json_text(alert_normalizer::normalize_alert(sample));
  out += '\n';
}

}  // namespace

std::string demonstration_text() {
  const JsonValue tradingview = {{"ticker", "MES1!"},
                                 {"price", 5234.5},
                                 {"alert_name", "MES Long Entry"},
                                 {"time", "2026-05-27T14:30:00Z"},
                                 {"exchange", "CME"}};
  const JsonValue discord = {{"text", "MES Long @ 5234.50 \u2014 Kestrow"},
                             {"timestamp", "2026-05-27T14:30:00Z"},
                             {"source", "discord"}};
  std::string out;
  append_sample(out, "TradingView input:", tradingview);
  // The sample before already ended its line, so this newline leaves a blank one above the rule of
  // 60 signs.
  out += '\n';
  out.append(60, '=');
  out += "\n\n";
  append_sample(out, "Discord input:", discord);
  return out;
}

}  // namespace bv::alert_tool

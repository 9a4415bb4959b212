// brackenvolde/alert_payload_view.hpp — normalize_alert for a payload held in another form than
// a JsonValue, such as a Python dict: the normalizer asks a view for the members it reads, and
// answers member by member what the record holds, naming the payload's own members where the
// record holds them unchanged, so that the caller builds the record from its own values
// without copying the payload. The rules and mappings are normalize_alert's, in the same code.
// read_alert_payload calls the view on the calling thread only; apply_alert_rules never
// touches it, so it may run where the view cannot be read (a Python caller releases its
// interpreter lock for it). Nothing is logged.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <brackenvolde/alert_normalizer.hpp>
#include <brackenvolde/json_value.hpp>

namespace bv {
namespace [[gnu::visibility("default")]] alert_normalizer {

// A payload's members by key, read in place. The payload must be a JSON object; its keys
// are those of the payload, and a key has at most one value.
class AlertPayloadView {
 public:
  // True when the payload has a member of this name, whatever its value (null included).
  virtual bool has(std::string_view key) const = 0;
  // The value of a member has() reported present. Whatever it throws passes through
  // read_alert_payload to its caller.
  virtual JsonValue get(std::string_view key) const = 0;

 protected:
  ~AlertPayloadView() = default;
};

// One member of the record: the payload's own member `key`, unchanged; or a text; or null;
// or the number 0.
struct AlertRecordMember {
  enum class Kind { payload_member, text, null, zero };
  Kind kind = Kind::null;
  std::string_view key;  // payload_member: the payload key ("text", "price", ...)
  std::string text;      // text: the value
};

// The record normalize_alert makes for a payload, in its order:
//   {"text", "timestamp", "source",
//    "metadata": {"original": the payload itself,
//                 and, when tradingview: "ticker", "price", "direction", "alert_name"}}
struct AlertRecordPlan {
  AlertRecordMember text;
  AlertRecordMember timestamp;
  AlertRecordMember source;
  bool tradingview = false;
  AlertRecordMember ticker;
  AlertRecordMember price;
  std::string_view direction;  // "buy", "sell", "flat" or "unknown"
  AlertRecordMember alert_name;

  // What read_alert_payload took out of the payload for apply_alert_rules: the TradingView
  // members the rules read (none where the payload has no such member), and the key the
  // time came from.
  struct RuleInputs {
    std::optional<JsonValue> ticker, price, alert_name, time;
    std::string_view time_key;
  } read;
};

// Step one of normalize_alert(payload, source_hint): the source, the mapping, and for each
// place of the record the payload member that fills it or the value that stands in for an
// absent one; for the TradingView mapping also the values its rules read (ticker, price,
// alert name, time), which are all that is taken out of the payload. The direction, text and
// timestamp of a TradingView plan are left to apply_alert_rules. Throws what the view throws.
[[gnu::visibility("default")]] AlertRecordPlan read_alert_payload(
    const AlertPayloadView& payload, std::string_view source_hint = "unknown");

// Step two: the TradingView rules (direction, text, timestamp) with the normalizer's
// patterns, on what step one read; a plan of another mapping is complete already. A
// timestamp that is the time's own text, unchanged, is named as the payload's member. Throws
// AlertTypeError for a truthy ticker that is not a string, as normalize_alert does.
[[gnu::visibility("default")]] void apply_alert_rules(const AlertNormalizer& normalizer,
                                                      AlertRecordPlan& plan);

}  // namespace alert_normalizer
}  // namespace bv

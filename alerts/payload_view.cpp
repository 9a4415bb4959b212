// The normalizer over a view of a payload held elsewhere: the same mapping and rules as
// normalize_alert (alerts/record_mapping.hpp), with members named instead of copied.
#include <brackenvolde/alert_payload_view.hpp>

#include <array>
#include <utility>

#include "alerts/record_mapping.hpp"

namespace bv::alert_normalizer {
namespace {

using Kind = AlertRecordMember::Kind;

// has() of each key asked once, as the rules ask for some keys more than once.
class PresenceCache {
 public:
  explicit PresenceCache(const AlertPayloadView& payload) : payload_(payload) {}

  bool operator()(PayloadKey key) const {
    signed char& known = known_[static_cast<std::size_t>(key)];
    if (known < 0) known = payload_.has(key_name(key)) ? 1 : 0;
    return known == 1;
  }

 private:
  const AlertPayloadView& payload_;
  mutable std::array<signed char, 11> known_ = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};

AlertRecordMember payload_member(PayloadKey key) { return {Kind::payload_member, key_name(key), {}}; }

AlertRecordMember text(std::string value) { return {Kind::text, {}, std::move(value)}; }

// The payload's member, or the stand-in for an absent one.
AlertRecordMember member_or(std::optional<PayloadKey> key, AlertRecordMember stand_in) {
  return key ? payload_member(*key) : std::move(stand_in);
}

std::optional<JsonValue> value_of(const AlertPayloadView& payload, std::optional<PayloadKey> key) {
  if (!key) return std::nullopt;
  return payload.get(key_name(*key));
}

const JsonValue* pointer(const std::optional<JsonValue>& value) {
  return value ? &*value : nullptr;
}

}  // namespace

AlertRecordPlan read_alert_payload(const AlertPayloadView& payload, std::string_view source_hint) {
  RecordMapping mapping = payload_mapping(PresenceCache(payload), source_hint);
  AlertRecordPlan plan;
  if (!mapping.tradingview) {
    plan.text = member_or(mapping.text, text(""));
    plan.timestamp = member_or(mapping.timestamp, {});
    plan.source = member_or(mapping.source, text(std::move(mapping.source_name)));
    return plan;
  }
  plan.tradingview = true;
  plan.source = text(std::move(mapping.source_name));
  plan.ticker = member_or(mapping.ticker, text(""));
  plan.price = member_or(mapping.price, {Kind::zero, {}, {}});
  plan.alert_name = member_or(mapping.alert_name, text(""));
  plan.read.ticker = value_of(payload, mapping.ticker);
  plan.read.price = value_of(payload, mapping.price);
  plan.read.alert_name = value_of(payload, mapping.alert_name);
  plan.read.time = value_of(payload, mapping.time);
  if (mapping.time) plan.read.time_key = key_name(*mapping.time);
  return plan;
}

void apply_alert_rules(const AlertNormalizer& normalizer, AlertRecordPlan& plan) {
  if (!plan.tradingview) return;
  TradingViewRuling ruling = apply_tradingview_rules(
      normalizer, pointer(plan.read.ticker), pointer(plan.read.price),
      pointer(plan.read.alert_name), pointer(plan.read.time));
  plan.direction = ruling.direction;
  plan.text = text(std::move(ruling.text));
  // These steps give value_text of the time, which for a text is the text itself.
  const bool unchanged = ruling.timestamp_step == TimestampStep::letter ||
                         ruling.timestamp_step == TimestampStep::out_of_range ||
                         ruling.timestamp_step == TimestampStep::unchanged;
  if (unchanged && plan.read.time->is_string()) {
    plan.timestamp = {Kind::payload_member, plan.read.time_key, {}};
  } else if (ruling.timestamp.is_string()) {
    plan.timestamp = text(std::move(ruling.timestamp.get_ref<std::string&>()));
  } else {
    plan.timestamp = {};
  }
}

}  // namespace bv::alert_normalizer

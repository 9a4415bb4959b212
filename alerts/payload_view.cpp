// The normalizer over a view of a payload held elsewhere: the same mapping and rules as
// normalize_alert (alerts/record_mapping.hpp), with members named instead of copied.
#include <brackenvolde/alert_payload_view.hpp>

#include <array>
#include <utility>

#include "alerts/record_mapping.hpp"

namespace bv::alert_normalizer {
namespace {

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

// A member the record holds unchanged, or the stand-in for an absent one.
template <typename StandIn>
AlertRecordMember passed(std::optional<PayloadKey> key, StandIn&& stand_in) {
  if (key) return {key_name(*key), nullptr};
  return {{}, JsonValue(std::forward<StandIn>(stand_in))};
}

// A member the rules read as well: its key and its value, or the stand-in.
template <typename StandIn>
AlertRecordMember read(const AlertPayloadView& payload, std::optional<PayloadKey> key,
                       StandIn&& stand_in) {
  if (key) return {key_name(*key), payload.get(key_name(*key))};
  return {{}, JsonValue(std::forward<StandIn>(stand_in))};
}

}  // namespace

AlertRecordPlan read_alert_payload(const AlertPayloadView& payload, std::string_view source_hint) {
  RecordMapping mapping = payload_mapping(PresenceCache(payload), source_hint);
  AlertRecordPlan plan;
  if (!mapping.tradingview) {
    plan.text = passed(mapping.text, "");
    plan.timestamp = passed(mapping.timestamp, nullptr);
    plan.source = passed(mapping.source, std::move(mapping.source_name));
    return plan;
  }
  plan.tradingview = true;
  plan.source = {{}, std::move(mapping.source_name)};
  plan.ticker = read(payload, mapping.ticker, "");
  plan.price = read(payload, mapping.price, 0);
  plan.alert_name = read(payload, mapping.alert_name, "");
  plan.time = mapping.time ? payload.get(key_name(*mapping.time)) : JsonValue("");
  return plan;
}

void apply_alert_rules(const AlertNormalizer& normalizer, AlertRecordPlan& plan) {
  if (!plan.tradingview) return;
  // The stand-ins are those the rules take for absent members, so every value is passed.
  TradingViewRuling ruling = apply_tradingview_rules(normalizer, &plan.ticker.value,
                                                     &plan.price.value, &plan.alert_name.value,
                                                     &plan.time);
  plan.direction = ruling.direction;
  plan.text = {{}, std::move(ruling.text)};
  plan.timestamp = {{}, std::move(ruling.timestamp)};
}

}  // namespace bv::alert_normalizer

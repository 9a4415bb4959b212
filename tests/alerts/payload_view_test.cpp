/*
 * Checks the route for callers that hold a payload in some form other than a JsonValue.
 * read_alert_payload asks a view for members and returns a plan, apply_alert_rules completes that
 * plan, and the caller then builds the record from it; the steps must run in that order. The view
 * used here wraps a JsonValue and notes what is asked of it, so one test can compare records with
 * normalize_alert and the other can check how little is read.
 */
#include <brackenvolde/alert_payload_view.hpp>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/json_text.hpp"
#include "tests/alerts/tricky_payloads.hpp"

namespace bv::alert_normalizer {
namespace {

// A parsed payload seen through the view, counting what the normalizer asks for.
class JsonPayloadView : public AlertPayloadView {
 public:
  // Keeps a reference, so the payload must outlive the view; a temporary must not be passed.
  explicit JsonPayloadView(const JsonValue& data) : data_(data) {}

  bool has(std::string_view key) const override {
    ++has_calls;
    return data_.contains(key);
  }
  // The name is noted before the lookup, so a request for a missing member would show in got even
  // though at() throws.
  JsonValue get(std::string_view key) const override {
    got.insert(std::string(key));
    return data_.at(std::string(key));
  }

  // Mutable because has and get are const in the interface yet must count their calls.
  mutable int has_calls = 0;
  mutable std::set<std::string> got;

 private:
  const JsonValue& data_;
};

// A plan entry may name a payload member instead of carrying its value, so the value is fetched
// from the payload here.
JsonValue member_value(const JsonValue& data, const AlertRecordMember& member) {
  switch (member.kind) {
    case AlertRecordMember::Kind::payload_member: return data.at(std::string(member.key));
    case AlertRecordMember::Kind::text: return member.text;
    case AlertRecordMember::Kind::zero: return 0;
    case AlertRecordMember::Kind::null: break;
  }
  return nullptr;
}

// The record a caller builds from the plan, as the Python module does.
JsonValue record_of(const JsonValue& data, const AlertRecordPlan& plan) {
  JsonValue metadata = {{"original", data}};
  // The assignments follow the key order of a built record, since the texts are compared. Other
  // mappings keep "original" alone.
  if (plan.tradingview) {
    metadata["ticker"] = member_value(data, plan.ticker);
    metadata["price"] = member_value(data, plan.price);
    metadata["direction"] = std::string(plan.direction);
    metadata["alert_name"] = member_value(data, plan.alert_name);
  }
  return {{"text", member_value(data, plan.text)},
          {"timestamp", member_value(data, plan.timestamp)},
          {"source", member_value(data, plan.source)},
          {"metadata", std::move(metadata)}};
}

std::string failure_of(const std::function<void()>& run) {
  try {
    run();
  } catch (const std::exception& error) {
    return std::string(typeid(error).name()) + ": " + error.what();
  }
  return "";
}

// Every mapping, stand-in and rule gives through a view the record normalize_alert
// builds, key order included, or the same failure.
TEST(AlertPayloadView, PlanGivesTheRecordNormalizeBuilds) {
  const AlertNormalizer& normalizer = get_normalizer();
  for (const JsonValue& payload : bv::alert_test::tricky_payloads()) {
    for (const std::string_view hint : bv::alert_test::SOURCE_HINTS) {
      SCOPED_TRACE(to_json_text(payload, JsonStyle::compact) + " hint \"" + std::string(hint) + "\"");
      JsonValue built;
      const std::string built_failure = failure_of([&] { built = normalize_alert(payload, hint); });
      JsonValue planned;
      // Reading, rules and building share one call, so a failure in whichever step is compared
      // with that of normalize_alert.
      const std::string planned_failure = failure_of([&] {
        const JsonPayloadView view(payload);
        AlertRecordPlan plan = read_alert_payload(view, hint);
        apply_alert_rules(normalizer, plan);
        planned = record_of(payload, plan);
      });
      EXPECT_EQ(planned_failure, built_failure);
      if (built_failure.empty()) {
        EXPECT_EQ(to_json_text(planned, JsonStyle::compact), to_json_text(built, JsonStyle::compact));
      }
    }
  }
}

// Only the members the rules read are taken out of the payload; a passed-through text or
// a payload's other members never are, however large.
TEST(AlertPayloadView, TakesOutOnlyWhatTheRulesRead) {
  struct Case {
    JsonValue payload;
    std::set<std::string> got;
  };
  const std::string large(1 << 16, 'x');
  const Case cases[] = {
      {{{"ticker", "ES"}, {"close", 5}, {"alert", "Exit"}, {"timestamp", 0}, {"notes", large}},
       {"ticker", "close", "alert", "timestamp"}},
      {{{"ticker", "ES"}, {"price", 1}, {"close", 5}, {"alert_name", "a"}, {"alert", "b"}},
       {"ticker", "price", "alert_name"}},
      {{{"exchange", "CME"}}, {}},
      {{{"text", large}, {"source", "discord"}, {"timestamp", 1}}, {}},
      {{{"message", large}, {"time", "t"}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(to_json_text(c.payload, JsonStyle::compact).substr(0, 120));
    const JsonPayloadView view(c.payload);
    read_alert_payload(view, "webhook");
    EXPECT_EQ(view.got, c.got);
    // has_calls counts repeated questions as well, whereas got is a set and shows a name once.
    EXPECT_LE(view.has_calls, 11);
  }
}

}  // namespace
}  // namespace bv::alert_normalizer

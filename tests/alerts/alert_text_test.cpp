/*
 * Checks how _build_alert_text joins a ticker, a direction, a price and an alert name into one
 * line, and which tickers it rejects. Each test walks a table of cases through one const
 * normalizer. SCOPED_TRACE names the failing row.
 */
#include <gtest/gtest.h>

#include <brackenvolde/alert_normalizer.hpp>

namespace {

using bv::JsonValue;
using bv::alert_normalizer::AlertNormalizer;
using bv::alert_normalizer::AlertTypeError;

TEST(BuildAlertText, JoinsTruthyPartsInOrder) {
  struct Case {
    JsonValue ticker;
    const char* direction;
    JsonValue price;
    JsonValue alert_name;
    const char* want;
  };
  // A falsy price (0, 0.0, false, "") drops the "@" part, and the direction "unknown" drops its
  // own. The dash belongs to the name and brings its leading space even when it stands first.
  // Numbers keep their kind: 20 prints as "20", 50.0 as "50.0".
  const Case cases[] = {
      {"MES1!", "buy", 5234.5, "MES Long Entry", "MES1! BUY @ 5234.5 \u2014 MES Long Entry"},
      {"", "unknown", 0, "Alert", " \u2014 Alert"},
      {"ES", "flat", "", "", "ES FLAT"},
      {"NQ", "sell", 20, "Short signal", "NQ SELL @ 20 \u2014 Short signal"},
      {"ES", "buy", "5234.50", "", "ES BUY @ 5234.50"},  // a string price as written
      {"ES", "buy", 50.0, "", "ES BUY @ 50.0"},
      {"ES", "", 1, nullptr, "ES @ 1"},                   // empty direction: no part
      {"", "sell", 0.0, "", "SELL"},
      {nullptr, "unknown", 2, "", "@ 2"},
      {0, "unknown", false, 42, " \u2014 42"},             // falsy ticker: no check, no part
      {"", "unknown", nullptr, "", ""},
      {"ES", "unknown", 1e16, "", "ES @ 1e+16"},
  };
  const AlertNormalizer normalizer;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(normalizer._build_alert_text(c.ticker, c.direction, c.price, c.alert_name), c.want);
  }
}

TEST(BuildAlertText, TruthyTickerThatIsNotAStringIsATypeError) {
  struct Case {
    JsonValue ticker;
    const char* message;
  };
  // Only truthy values are here: a ticker of 0 is no error but a missing part, as the test above
  // shows.
  const Case cases[] = {
      {5, "alert ticker must be a string, not number"},
      {1.5, "alert ticker must be a string, not number"},
      {true, "alert ticker must be a string, not boolean"},
      {JsonValue::array({"ES"}), "alert ticker must be a string, not array"},
      {JsonValue::object({{"a", 1}}), "alert ticker must be a string, not object"},
  };
  const AlertNormalizer normalizer;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ticker.dump());
    try {
      normalizer._build_alert_text(c.ticker, "buy", 1, "x");
      // Reached only when nothing was thrown; an exception of another type escapes the catch and
      // fails the test too.
      ADD_FAILURE() << "no AlertTypeError";
    } catch (const AlertTypeError& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

}  // namespace

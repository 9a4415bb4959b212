/*
 * Holds the explanation functions to the normalizer they describe, and pins the exact JSON and
 * wording they return. expect_agreement sends one payload and hint through both explain_alert and
 * normalize_alert and compares the results part by part; it runs over the shared tricky payloads.
 * The tests after it are tables of literal payloads with literal answers, covering direction,
 * source, time, text, hints, misspelt keys and unfilled placeholders. direction_rule and
 * also_matched take a finished record rather than a payload, so their tests normalize first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <brackenvolde/alert_explanation.hpp>
#include <brackenvolde/alert_normalizer.hpp>
#include "common/json_text.hpp"
#include "tests/alerts/tricky_payloads.hpp"

namespace {

using bv::JsonValue;
using bv::alert_normalizer::alert_hints;
using bv::alert_normalizer::AlertTypeError;
using bv::alert_normalizer::direction_rule;
using bv::alert_normalizer::explain_alert;
using bv::alert_normalizer::explain_direction;
using bv::alert_normalizer::normalize_alert;

// Our writer, since nlohmann's dump refuses text that is not UTF-8.
std::string text_of(const JsonValue& value) { return bv::to_json_text(value, bv::JsonStyle::compact); }

// The dashboard's cell for a direction explanation: the deciding table and its first word.
std::string rule_of(const JsonValue& direction) {
  // The explanation must already hold "decided_by" and "tested": nlohmann's operator[] on a const
  // object does not add a missing key, it requires the key to exist. This is why expect_agreement
  // calls here only under the TradingView mapping, where "direction" is not null.
  if (direction["decided_by"].is_null()) {
    // With no deciding table there are two cases. A null "tested" means there was no name to
    // search, as for "". Otherwise a text such as "trend check" was searched and no table had a
    // word in it.
    return direction["tested"].is_null() ? "no alert name" : "no table matched";
  }
  for (const JsonValue& table : direction["tables"]) {
    if (table["table"] != direction["decided_by"]) continue;
    // front() needs a non-empty list, which holds for a table that decided, since it matched by at
    // least one word. "Exit all, go  SHORT" gives sell: "go  short", with the lower-cased text as
    // it was matched, both spaces included.
    return table["table"].get<std::string>() + ": \"" + table["words"].front()["word"].get<std::string>() +
           "\"";
  }
  // Reached when "decided_by" names a table missing from "tables". The returned text then shows up
  // as a mismatch in the caller's comparison with direction_rule.
  return "decided by a table not listed";
}

// The explanation must tell what normalize_alert does: the same record (or the same
// failure), and the text, time, direction and source it derives on its own agree with
// that record.
void expect_agreement(const JsonValue& payload, std::string_view hint) {
  // The caller loops over payloads and hints, so the trace is what tells which pair a failed
  // expectation belongs to.
  SCOPED_TRACE(text_of(payload) + " hint \"" + std::string(hint) + "\"");
  // Called outside the try block on purpose of the contract: for an object payload explain_alert
  // must return even where normalize_alert throws, and carry the failure in its "error" key.
  const JsonValue explanation = explain_alert(payload, hint);
  // Checked before the outcome is known, so alert_hints has to work, and agree, for payloads that
  // cannot be normalized as well.
  EXPECT_EQ(text_of(alert_hints(payload, hint)), text_of(explanation["hints"]));
  JsonValue record;
  try {
    record = normalize_alert(payload, hint);
  } catch (const AlertTypeError& error) {
    EXPECT_TRUE(explanation["record"].is_null());
    // value() gives an empty string when the key is absent, so an explanation that leaves out the
    // error is compared as "" with the real message instead of throwing here.
    EXPECT_EQ(explanation.value("error", ""), error.what());
    EXPECT_TRUE(explanation["text"]["value"].is_null());
    // There is no record on this path, so the comparisons below would have nothing to read.
    return;
  }
  // On success the key must be absent altogether; an "error" holding null would fail.
  EXPECT_FALSE(explanation.contains("error"));
  EXPECT_EQ(text_of(explanation["record"]), text_of(record));
  EXPECT_EQ(text_of(explanation["text"]["value"]), text_of(record["text"]));
  EXPECT_EQ(text_of(explanation["time"]["value"]), text_of(record["timestamp"]));
  // The mapping, not the source name, selects the checks: a hint such as "Webhook" gives the name
  // "webhook" but the mapping "generic".
  const std::string mapping = explanation["source"]["mapping"].get<std::string>();
  if (mapping == "tradingview") {
    EXPECT_EQ(record["source"], "tradingview");
    // The count is taken before "direction" is read below. record is not const, so operator[] on a
    // missing key would add that key with null and change the size.
    EXPECT_EQ(record["metadata"].size(), 5u);
    EXPECT_EQ(explanation["direction"]["value"], record["metadata"]["direction"]);
    // Two routes to one cell: direction_rule gets just the finished record, while rule_of reads
    // the explanation's tables.
    EXPECT_EQ(direction_rule(record), rule_of(explanation["direction"]));
    // Only emptiness can be compared, because the shapes differ: one is text such as "also
    // matched: flat (exit)", the other a list such as ["flat"].
    EXPECT_EQ(bv::alert_normalizer::also_matched(record).empty(),
              explanation["direction"]["also_matched"].empty());
  } else {
    // The other mappings read no direction. The explanation says so with null, and both record
    // functions with an empty string, even when the text contains a word like "long".
    EXPECT_TRUE(explanation["direction"].is_null());
    EXPECT_EQ(direction_rule(record), "");
    EXPECT_EQ(bv::alert_normalizer::also_matched(record), "");
    EXPECT_EQ(record["metadata"].size(), 1u);
    // For discord the record keeps the payload's own "source" and falls back to "discord" only
    // when the key is absent. {"source": "x", "text": "y"} is explained under the name "discord"
    // but recorded with source "x", so the two names cannot simply be compared. In the generic
    // mapping they must be equal.
    const JsonValue want_source = mapping == "discord" ? payload.value("source", JsonValue("discord"))
                                                       : explanation["source"]["name"];
    EXPECT_EQ(text_of(record["source"]), text_of(want_source));
  }
}

// Every payload is tried with every hint, since a hint can change the mapping and with it the
// fields that are read. Payloads that normalize_alert refuses are valid entries; they take the
// failure branch of expect_agreement.
TEST(ExplainAlert, NeverDisagreesWithNormalize) {
  for (const JsonValue& payload : bv::alert_test::tricky_payloads()) {
    for (const std::string_view hint : bv::alert_test::SOURCE_HINTS) {
      expect_agreement(payload, hint);
    }
  }
}

// A payload that is no object throws from the explanation functions themselves. That differs from
// an object whose fields cannot be normalized, which explain_alert reports in its result.
TEST(ExplainAlert, PayloadThatIsNotAnObjectIsATypeError) {
  EXPECT_THROW(explain_alert(JsonValue::array({1})), AlertTypeError);
  EXPECT_THROW(explain_alert("text"), AlertTypeError);
  EXPECT_THROW(alert_hints("text"), AlertTypeError);
}

TEST(ExplainDirection, EveryTableWithWordsAndByteOffsetsAndWhichWon) {
  struct Case {
    JsonValue text;
    const char* want;
  };
  // Offsets count bytes in the lower-cased "tested" text, and "end" is one past the last byte. In
  // "exit all, go  short" the first ten bytes are "exit all, ", so "go  short" runs from 10 to 19.
  // An array is searched in its written form: in ["buy", "long"] the bracket and quote take bytes
  // 0 and 1, so "buy" is 2 to 5 and "long" 9 to 13. Empty text is not searched at all, hence the
  // null "tested" and the empty "tables".
  const Case cases[] = {
      {"MES Long Entry",
       R"({"value":"buy","tested":"mes long entry","tables":[{"table":"buy","matched":true,
           "words":[{"word":"long","pattern":"\\blong\\b","start":4,"end":8}]},
           {"table":"sell","matched":false,"words":[]},{"table":"flat","matched":false,"words":[]}],
           "decided_by":"buy","also_matched":[]})"},
      // Words of two kinds: the first table in the order wins, the other is named.
      {"Exit all, go  SHORT",
       R"({"value":"sell","tested":"exit all, go  short","tables":[
           {"table":"buy","matched":false,"words":[]},
           {"table":"sell","matched":true,"words":[
             {"word":"go  short","pattern":"\\bgo\\s+short\\b","start":10,"end":19}]},
           {"table":"flat","matched":true,"words":[
             {"word":"exit","pattern":"\\bexit\\b","start":0,"end":4}]}],
           "decided_by":"sell","also_matched":["flat"]})"},
      {"MES Long Exit",
       R"({"value":"buy","tested":"mes long exit","tables":[
           {"table":"buy","matched":true,"words":[
             {"word":"long","pattern":"\\blong\\b","start":4,"end":8}]},
           {"table":"sell","matched":false,"words":[]},
           {"table":"flat","matched":true,"words":[
             {"word":"exit","pattern":"\\bexit\\b","start":9,"end":13}]}],
           "decided_by":"buy","also_matched":["flat"]})"},
      {"Close all \u00e9xit",
       R"({"value":"flat","tested":"close all \u00e9xit","tables":[
           {"table":"buy","matched":false,"words":[]},{"table":"sell","matched":false,"words":[]},
           {"table":"flat","matched":true,"words":[
             {"word":"close","pattern":"\\bclose\\b","start":0,"end":5}]}],
           "decided_by":"flat","also_matched":[]})"},
      {"Trend check",
       R"({"value":"unknown","tested":"trend check","tables":[
           {"table":"buy","matched":false,"words":[]},{"table":"sell","matched":false,"words":[]},
           {"table":"flat","matched":false,"words":[]}],"decided_by":null,"also_matched":[]})"},
      {"",
       R"({"value":"unknown","tested":null,"tables":[],"decided_by":null,"also_matched":[]})"},
      {JsonValue::array({"Buy", "long"}),
       R"({"value":"buy","tested":"[\"buy\", \"long\"]","tables":[{"table":"buy","matched":true,
           "words":[{"word":"buy","pattern":"\\bbuy\\b","start":2,"end":5},
                    {"word":"long","pattern":"\\blong\\b","start":9,"end":13}]},
           {"table":"sell","matched":false,"words":[]},{"table":"flat","matched":false,"words":[]}],
           "decided_by":"buy","also_matched":[]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.dump());
    const JsonValue explanation = explain_direction(c.text);
    // Parsing and dumping the wanted text removes the raw string's line breaks and indentation, so
    // only the content counts. Tables that did not match must still be listed, with an empty
    // "words".
    EXPECT_EQ(explanation.dump(), JsonValue::parse(c.want).dump());
    // The explanation never disagrees with the rule it explains.
    EXPECT_EQ(explanation["value"], bv::alert_normalizer::get_normalizer()._detect_direction(c.text));
  }
}

// The flag the dashboard and the server's log line carry: the tables that matched besides
// the deciding one, with their words. The record itself keeps the rule's direction.
TEST(AlsoMatched, NamesTheTablesThatLostByTheOrder) {
  struct Case {
    const char* payload;
    const char* hint;
    const char* want;
  };
  // In the "buy the dip" case buy decides, so sell and flat are named in table order with their
  // words lower-cased: "sell (short), flat (close, exit)". Repeats within the deciding table are
  // no conflict, so "Long, long, LONG" gives an empty string, as do names with no match and a name
  // of 0.
  const Case cases[] = {
      {R"({"ticker": "MES1!", "alert_name": "MES Long Exit"})", "", "also matched: flat (exit)"},
      {R"({"ticker": "MES1!", "alert_name": "Close Long"})", "", "also matched: flat (close)"},
      {R"({"ticker": "MES1!", "alert_name": "Exit Short"})", "", "also matched: flat (exit)"},
      {R"({"ticker": "MES1!", "alert_name": "buy the dip, short the rip, then close and EXIT"})", "",
       "also matched: sell (short), flat (close, exit)"},
      {R"({"ticker": "MES1!", "alert_name": "Long, long, LONG"})", "", ""},
      {R"({"ticker": "MES1!", "alert_name": "Flatten all"})", "", ""},
      {R"({"ticker": "MES1!", "alert_name": "Trend check"})", "", ""},
      {R"({"ticker": "MES1!", "alert_name": 0})", "", ""},
      {R"({"ticker": "MES1!"})", "", ""},
      {R"({"text": "Long exit", "source": "discord"})", "", ""},  // reads no direction
      {R"({"message": "Long exit"})", "webhook", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    const JsonValue record = normalize_alert(JsonValue::parse(c.payload), c.hint);
    EXPECT_EQ(bv::alert_normalizer::also_matched(record), c.want);
  }
  // A value that is not an object gives an empty string rather than an error.
  EXPECT_EQ(bv::alert_normalizer::also_matched(JsonValue("text")), "");
}

TEST(ExplainAlert, SourceRuleThatFired) {
  struct Case {
    const char* payload;
    const char* hint;
    const char* want;
  };
  // Keys in the payload outrank the hint: "ticker" selects TradingView against the hint "discord",
  // and "text" with "source" selects discord against the hint "tradingview". "text" alone is not
  // enough, so there the hint decides, or the default when the hint is empty. The listed keys
  // follow the rule's order, not the payload's: "exchange" comes first in the payload but second
  // in the answer. Hints match in any letter case, and "hint" repeats them as given.
  const Case cases[] = {
      {R"({"exchange": 1, "ticker": 2})", "discord",
       R"({"name":"tradingview","mapping":"tradingview","rule":"key","keys":["ticker","exchange"]})"},
      {R"({"source": "x", "text": "y"})", "tradingview",
       R"({"name":"discord","mapping":"discord","rule":"keys","keys":["text","source"]})"},
      {R"({"text": "y"})", "TradingView",
       R"({"name":"tradingview","mapping":"tradingview","rule":"hint","hint":"TradingView"})"},
      {R"({"text": "y"})", "Webhook",
       R"({"name":"webhook","mapping":"generic","rule":"hint","hint":"Webhook"})"},
      {R"({"text": "y"})", "", R"({"name":"unknown","mapping":"generic","rule":"default"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    EXPECT_EQ(explain_alert(JsonValue::parse(c.payload), c.hint)["source"].dump(),
              JsonValue::parse(c.want).dump());
  }
}

TEST(ExplainAlert, TimeStepAndTheNumberRead) {
  struct Case {
    const char* payload;
    const char* want;
  };
  // 1716820200000 is taken as milliseconds and 1716820200 as seconds, and both give 14:30 UTC on
  // the same day. 1000000000000 fits neither range and comes back as text. "read" keeps the raw
  // value, spaces included, while "number" is what was parsed from it. A "time" of 0 still wins
  // over "timestamp", so the value is null and the 5 is not used. The generic mapping hands the
  // value on untouched, still a number.
  const Case cases[] = {
      {R"({"ticker": "ES", "time": 1716820200000})",
       R"({"key":"time","read":1716820200000,"step":"milliseconds","number":1716820200000.0,
           "value":"2024-05-27T14:30:00Z"})"},
      {R"({"ticker": "ES", "timestamp": " 1716820200 "})",
       R"({"key":"timestamp","read":" 1716820200 ","step":"seconds","number":1716820200.0,
           "value":"2024-05-27T14:30:00Z"})"},
      {R"({"ticker": "ES", "time": "2026-05-27T14:30:00+02:00"})",
       R"({"key":"time","read":"2026-05-27T14:30:00+02:00","step":"letter",
           "value":"2026-05-27T14:30:00+02:00"})"},
      {R"({"ticker": "ES", "time": 1000000000000})",
       R"({"key":"time","read":1000000000000,"step":"out_of_range","number":1000000000000.0,
           "value":"1000000000000"})"},
      {R"({"ticker": "ES", "time": "2026-5-7 9:05:00"})",
       R"({"key":"time","read":"2026-5-7 9:05:00","step":"date_time","value":"2026-05-07T09:05:00Z"})"},
      {R"({"ticker": "ES", "time": "yesterday"})",
       R"({"key":"time","read":"yesterday","step":"unchanged","value":"yesterday"})"},
      {R"({"ticker": "ES", "time": 0, "timestamp": 5})",
       R"({"key":"time","read":0,"step":"not_truthy","value":null})"},
      {R"({"ticker": "ES"})", R"({"key":null,"read":null,"step":"absent","value":null})"},
      {R"({"message": "m", "time": 5})",
       R"({"key":"time","read":5,"step":"passed_through","value":5})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    // Dumps are compared because nlohmann's == treats 1716820200000 and 1716820200000.0 as equal.
    // The text keeps them apart, so "read" must stay an integer and "number" must be floating
    // point.
    EXPECT_EQ(explain_alert(JsonValue::parse(c.payload))["time"].dump(),
              JsonValue::parse(c.want).dump());
  }
}

TEST(ExplainAlert, TextPartsUsedAndDropped) {
  // "price" is present but null, and that is enough to keep "close" from being used: the 50
  // appears nowhere in the text. The direction part has a null key because it is worked out from
  // the alert name, "Exit now" giving FLAT, and not copied from a payload field.
  const JsonValue explanation = explain_alert(
      JsonValue::parse(R"({"ticker": "ES", "price": null, "close": 50, "alert": "Exit now"})"));
  EXPECT_EQ(explanation["text"].dump(), JsonValue::parse(R"({"value":"ES FLAT \u2014 Exit now",
      "parts":[{"part":"ticker","key":"ticker","used":true,"text":"ES"},
               {"part":"direction","key":null,"used":true,"text":"FLAT"},
               {"part":"price","key":"price","used":false,"why":"null is not truthy"},
               {"part":"alert_name","key":"alert","used":true,"text":"Exit now"}]})").dump());
  // No key here selects a mapping and no hint is given, so the generic mapping applies. Its text
  // part is still listed, with the reason it is empty.
  const JsonValue generic = explain_alert(JsonValue::parse(R"({"id": 1})"));
  EXPECT_EQ(generic["text"].dump(), JsonValue::parse(R"({"value":"","parts":[{"part":"text",
      "key":null,"used":false,"why":"no text, message or alert key, so the empty string"}]})").dump());
}

TEST(ExplainAlert, HintsForTemplateKeysAndUnfilledPlaceholders) {
  struct Case {
    const char* payload;
    const char* hint;
    std::vector<std::string> want;
  };
  // The order of the hints is part of the result. One key can earn two of them: "prise" is named
  // first as a slip of "price" and later for the placeholder it holds. Placeholders are found at
  // any depth shown here and named by path, as in `n[0].x`, with one hint for each in a string.
  // "{not}" and "{{}}" do not count. The suggestion to select the TradingView mapping comes last,
  // after the unread keys.
  const Case cases[] = {
      {R"({"symbol": "ES", "exchange": "CME", "action": "buy", "side": "long"})", "unknown",
       {"`symbol` is not read; the TradingView mapping reads `ticker`",
        "`action` is not read; the TradingView mapping reads the direction from `alert_name` or `alert`",
        "`side` is not read; the TradingView mapping reads the direction from `alert_name` or `alert`"}},
      // The keys the mapping reads are there: nothing to say.
      {R"({"symbol": "ES", "ticker": "ES", "action": "buy", "alert": "Long"})", "unknown", {}},
      {R"({"ticker": "ES", "strategy": {"order": {"action": "sell", "comment": "x"}}})", "unknown",
       {"`strategy.order.action` is not read; the TradingView mapping reads the direction from "
        "`alert_name` or `alert`",
        "`strategy.order.comment` is not read; the TradingView mapping reads the alert name from "
        "`alert_name` or `alert`"}},
      {R"({"symbol": "ES", "message": "Long", "close": 1, "timenow": 5})", "webhook",
       {"`symbol` is not read; the generic mapping has no ticker",
        "`close` is not read; the generic mapping has no price",
        "`timenow` is not read; the generic mapping reads `timestamp` or `time`",
        "a `ticker`, `alert_name` or `exchange` key, or the hint \"tradingview\", selects the "
        "TradingView mapping"}},
      // Slips of keys the mapping reads, after the template keys and before the placeholders.
      {R"({"symbol": "ES", "exchange": "CME", "alert_nme": "Long", "prise": "{{close}}"})", "unknown",
       {"`symbol` is not read; the TradingView mapping reads `ticker`",
        "`alert_nme` is not read; did you mean `alert_name`?", "`prise` is not read; did you mean `price`?",
        "`prise` holds \"{{close}}\", a placeholder TradingView did not fill in"}},
      {R"({"ticker": "{{ticker}}", "price": "{{close}}", "n": [{"x": "a {{plot_0}} b {{volume}}"}],
          "alert_name": "{{strategy.order.action}} {not} {{}}"})", "unknown",
       {"`ticker` holds \"{{ticker}}\", a placeholder TradingView did not fill in",
        "`price` holds \"{{close}}\", a placeholder TradingView did not fill in",
        "`n[0].x` holds \"{{plot_0}}\", a placeholder TradingView did not fill in",
        "`n[0].x` holds \"{{volume}}\", a placeholder TradingView did not fill in",
        "`alert_name` holds \"{{strategy.order.action}}\", a placeholder TradingView did not "
        "fill in"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    // JsonValue built from an empty vector is an empty array, so a payload with nothing to say
    // must give [] and not null.
    EXPECT_EQ(explain_alert(JsonValue::parse(c.payload), c.hint)["hints"], JsonValue(c.want));
    EXPECT_EQ(alert_hints(JsonValue::parse(c.payload), c.hint), JsonValue(c.want));
  }
}

// A key one slip away from a key the normalizer reads leaves that field out of the record;
// the key is named with the one it stands for.
TEST(MisspeltKeys, SlipsOfReadKeysWithTheKeyMeant) {
  struct Case {
    const char* payload;
    const char* want;
  };
  // "side", "type" and "name" are each two letters from "time", and "prices1" is two edits from
  // "price"; both targets are under six letters, so one edit is their limit. "clos" is one edit
  // from "close" and counts. "tickerid" is two edits from "ticker", which is long enough to allow
  // it. Results follow payload order, and two slips may name the same key, as " ticker" and
  // "tickerid" do.
  const Case cases[] = {
      {R"({"ticker": "ES", "alert_nme": "Long"})", R"([{"key": "alert_nme", "meant": "alert_name"}])"},
      {R"({"tickr": "ES", "prise": 1, "Alert_Name": "Long", "tiem": 5})",
       R"([{"key": "tickr", "meant": "ticker"}, {"key": "prise", "meant": "price"},
           {"key": "Alert_Name", "meant": "alert_name"}, {"key": "tiem", "meant": "time"}])"},
      // Case, stray spaces and swapped letters are slips too; keys of six letters and more
      // take two edits.
      {R"({"TIME": 1, " ticker": "ES", "tickerid": "ES", "alertName": "x", "timestmp": 1, "pirce": 2})",
       R"([{"key": "TIME", "meant": "time"}, {"key": " ticker", "meant": "ticker"},
           {"key": "tickerid", "meant": "ticker"}, {"key": "alertName", "meant": "alert_name"},
           {"key": "timestmp", "meant": "timestamp"}, {"key": "pirce", "meant": "price"}])"},
      {R"({"text": "go long", "sorce": "discord", "mesage": "x"})",
       R"([{"key": "sorce", "meant": "source"}, {"key": "mesage", "meant": "message"}])"},
      // Two edits from a short key reach other words: not slips.
      {R"({"side": "buy", "type": "limit", "date": 1, "name": "x", "clos": 1, "prices1": 2})",
       R"([{"key": "clos", "meant": "close"}])"},
      // The key it stands for is there too: that field is read.
      {R"({"ticker": "ES", "Ticker": "NQ", "price": 1, "Price": 2})", "[]"},
      {R"({"ticker": "ES", "price": 1, "alert_name": "Long", "time": 1, "exchange": "CME"})", "[]"},
      {R"({"ticker_symbol_of_the_instrument": "ES", "{}": 1, "": 2})", "[]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    // There is no hint argument: slips are matched against keys of the different mappings, so
    // "sorce" and "tickr" are both recognised without choosing one.
    EXPECT_EQ(bv::alert_normalizer::misspelt_keys(JsonValue::parse(c.payload)), JsonValue::parse(c.want));
  }
  // Even an empty array is refused; having no keys does not make it an empty object.
  EXPECT_THROW(bv::alert_normalizer::misspelt_keys(JsonValue::array()), AlertTypeError);
}

TEST(ExplainAlert, ManyPlaceholdersAreCountedNotListed) {
  JsonValue payload = {{"ticker", "ES"}};
  // Adds f0 to f24, each with one placeholder. "ticker" is set beforehand so that the TradingView
  // mapping applies and no hint about selecting it joins the count.
  for (int k = 0; k < 25; ++k) payload["f" + std::to_string(k)] = "{{close}}";
  const JsonValue hints = explain_alert(payload)["hints"];
  // Ten placeholders are listed and one closing line counts the rest, 25 - 10 = 15, which makes 11
  // hints. ASSERT stops the test on a wrong size, so back() is not called on an empty array.
  ASSERT_EQ(hints.size(), 11u);
  EXPECT_EQ(hints.back(), "and 15 more unfilled placeholders");
}

TEST(DirectionRule, OneShortCellPerRecord) {
  struct Case {
    const char* payload;
    const char* hint;
    const char* want;
  };
  // "Flatten SHORT" has a flat word and a sell word, and the cell names sell because that table
  // ranks higher. "no alert name" and the empty string mean different things: the first is a
  // TradingView record with nothing to search, the second a record whose mapping reads no
  // direction.
  const Case cases[] = {
      {R"({"ticker": "ES", "alert_name": "MES Long Entry"})", "unknown", "buy: \"long\""},
      {R"({"ticker": "ES", "alert": "Flatten SHORT"})", "unknown", "sell: \"short\""},
      {R"({"ticker": "ES", "alert_name": "Trend check"})", "unknown", "no table matched"},
      {R"({"ticker": "ES"})", "unknown", "no alert name"},
      {R"({"text": "go long", "source": "discord"})", "unknown", ""},
      {R"({"message": "go long"})", "webhook", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    EXPECT_EQ(direction_rule(normalize_alert(JsonValue::parse(c.payload), c.hint)), c.want);
  }
  EXPECT_EQ(direction_rule(JsonValue("not a record")), "");
}

// Only the fields the mapping reads into the record count, under the key they came from:
// the server refuses an alert for these and names them.
TEST(UnfilledFields, MappedFieldsThatHoldPlaceholders) {
  struct Case {
    const char* payload;
    const char* hint;
    const char* want;
  };
  // Entries follow the mapping's field order: "timestamp" is reported before "source" although the
  // payload has them the other way round. "close" is named when it stands in for a missing
  // "price". A placeholder repeated in one field is listed once, and one nested in an object or
  // array is reported under the top-level key. In "{{}} and {x{{y}}" only "{{y}}" counts, and an
  // opening "{{" that is never closed is plain text.
  const Case cases[] = {
      {R"({"ticker": "{{ticker}}", "close": "{{close}}", "alert_name": "Short", "time": "{{timenow}}"})",
       "tradingview",
       R"([{"key":"ticker","placeholders":["{{ticker}}"]},{"key":"close","placeholders":["{{close}}"]},
           {"key":"time","placeholders":["{{timenow}}"]}])"},
      // close is not read while price is there; action is no mapped field at all.
      {R"({"ticker": "ES", "price": 5230, "close": "{{close}}", "action": "{{strategy.order.action}}"})",
       "tradingview", "[]"},
      {R"({"ticker": "ES", "alert": "{{strategy.order.action}} {{strategy.order.action}} {{ticker}}"})", "",
       R"([{"key":"alert","placeholders":["{{strategy.order.action}}","{{ticker}}"]}])"},
      {R"({"ticker": "ES", "alert_name": {"side": ["{{strategy.order.action}}"]}})", "",
       R"([{"key":"alert_name","placeholders":["{{strategy.order.action}}"]}])"},
      {R"({"ticker": "ES", "alert_name": "{{}} and {x{{y}}"})", "", R"([{"key":"alert_name","placeholders":["{{y}}"]}])"},
      {R"({"ticker": "ES", "alert_name": "Long {{ unclosed"})", "", "[]"},
      {R"({"text": "{{close}}", "source": "{{exchange}}", "timestamp": "{{timenow}}"})", "",
       R"([{"key":"text","placeholders":["{{close}}"]},{"key":"timestamp","placeholders":["{{timenow}}"]},
           {"key":"source","placeholders":["{{exchange}}"]}])"},
      {R"({"message": "{{close}}", "time": "{{time}}", "symbol": "{{ticker}}"})", "webhook",
       R"([{"key":"message","placeholders":["{{close}}"]},{"key":"time","placeholders":["{{time}}"]}])"},
      {R"({"ticker": 5, "price": 5230})", "", "[]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    EXPECT_EQ(bv::alert_normalizer::unfilled_fields(JsonValue::parse(c.payload), c.hint).dump(),
              JsonValue::parse(c.want).dump());
  }
  // As with misspelt_keys, an empty array throws instead of giving an empty list.
  EXPECT_THROW(bv::alert_normalizer::unfilled_fields(JsonValue::array()), AlertTypeError);
}

}  // namespace

/*
 * Runs alert payloads through the normalizer and compares the records that come back, down to key
 * order and written text. Payloads are mostly written as JSON text and parsed, then go through
 * normalize_alert or the shared normalizer object; a later test holds append_alert_record to the
 * same output, failures included. Two constant samples, one per named source, serve several tests
 * and are not changed by them. The last test depends on process state: its threads have to be the
 * first to ask for the normalizer, so an earlier use in the same process would empty it of
 * meaning.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include <brackenvolde/alert_normalizer.hpp>
#include "common/json_text.hpp"
#include "tests/alerts/tricky_payloads.hpp"

namespace {

using bv::JsonValue;
using bv::alert_normalizer::AlertNormalizer;
using bv::alert_normalizer::AlertTypeError;
using bv::alert_normalizer::append_alert_record;
using bv::alert_normalizer::get_normalizer;
using bv::alert_normalizer::normalize_alert;

// Parsed during static initialization, before main runs, so malformed text here would stop the
// program before a test starts. The alert name holds "Long", which is where the expected direction
// "buy" comes from; no member states a direction outright.
const JsonValue TRADINGVIEW_SAMPLE = JsonValue::parse(
    R"({"ticker": "MES1!", "price": 5234.5, "alert_name": "MES Long Entry",
        "time": "2026-05-27T14:30:00Z", "exchange": "CME"})");
const JsonValue DISCORD_SAMPLE = JsonValue::parse(
    R"({"text": "MES Long @ 5234.50 \u2014 Kestrow", "timestamp": "2026-05-27T14:30:00Z",
        "source": "discord"})");

// Lists the names in iteration order, so comparing two lists checks order as well as presence.
std::vector<std::string> keys_of(const JsonValue& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

// The text is put together from four parts: ticker "MES1!", direction "BUY", price "@ 5234.5",
// then the dash and the alert name. The direction is upper case in the text but lower case in the
// metadata.
TEST(Normalize, TradingViewSampleInKeyOrder) {
  const JsonValue record = normalize_alert(TRADINGVIEW_SAMPLE);
  EXPECT_EQ(keys_of(record), (std::vector<std::string>{"text", "timestamp", "source", "metadata"}));
  EXPECT_EQ(keys_of(record["metadata"]),
            (std::vector<std::string>{"original", "ticker", "price", "direction", "alert_name"}));
  EXPECT_EQ(record["text"], "MES1! BUY @ 5234.5 \u2014 MES Long Entry");
  EXPECT_EQ(record["timestamp"], "2026-05-27T14:30:00Z");
  EXPECT_EQ(record["source"], "tradingview");
  // The whole payload is kept here, which is how "exchange" survives although the metadata has no
  // member of its own for it.
  EXPECT_EQ(record["metadata"]["original"], TRADINGVIEW_SAMPLE);
  EXPECT_EQ(keys_of(record["metadata"]["original"]), keys_of(TRADINGVIEW_SAMPLE));
  EXPECT_EQ(record["metadata"]["ticker"], "MES1!");
  EXPECT_EQ(record["metadata"]["price"], 5234.5);
  EXPECT_EQ(record["metadata"]["direction"], "buy");
  EXPECT_EQ(record["metadata"]["alert_name"], "MES Long Entry");
}

// The text is passed through, not rebuilt: "5234.50" keeps its trailing zero, and the metadata
// gets no ticker, price or direction even though the text mentions them.
TEST(Normalize, DiscordSampleKeepsItsOwnValues) {
  const JsonValue record = normalize_alert(DISCORD_SAMPLE);
  // A braced list made up of name and value pairs becomes an object, so the doubled braces after
  // "metadata" give an object with the one member "original".
  const JsonValue want = {{"text", DISCORD_SAMPLE["text"]},
                          {"timestamp", "2026-05-27T14:30:00Z"},
                          {"source", "discord"},
                          {"metadata", {{"original", DISCORD_SAMPLE}}}};
  EXPECT_EQ(record, want);
  EXPECT_EQ(keys_of(record), (std::vector<std::string>{"text", "timestamp", "source", "metadata"}));
}

// Each row: payload, hint, and the expected record without metadata.original (which is
// always the payload) — JSON text keeps the rows short.
TEST(Normalize, MappingsAndSourceDetection) {
  struct Case {
    const char* payload;
    const char* hint;
    const char* want;
  };
  const Case cases[] = {
      {R"({"ticker": "NQ", "close": 20, "alert": "Short signal"})", "unknown",
       R"({"text": "NQ SELL @ 20 — Short signal", "timestamp": null, "source": "tradingview",
           "metadata": {"ticker": "NQ", "price": 20, "direction": "sell",
                        "alert_name": "Short signal"}})"},
      // A key present with null counts as present.
      {R"({"ticker": "ES", "price": null, "close": 50})", "unknown",
       R"({"text": "ES", "timestamp": null, "source": "tradingview",
           "metadata": {"ticker": "ES", "price": null, "direction": "unknown",
                        "alert_name": ""}})"},
      {R"({"exchange": "CME"})", "unknown",
       R"({"text": "", "timestamp": null, "source": "tradingview",
           "metadata": {"ticker": "", "price": 0, "direction": "unknown", "alert_name": ""}})"},
      {R"({"alert_name": null, "alert": "buy", "time": null, "timestamp": 0.5})", "unknown",
       R"({"text": "", "timestamp": null, "source": "tradingview",
           "metadata": {"ticker": "", "price": 0, "direction": "unknown", "alert_name": null}})"},
      {R"({"ticker": "ES", "timestamp": "2026-05-27 14:30:00", "alert": "exit"})", "unknown",
       R"({"text": "ES FLAT — exit", "timestamp": "2026-05-27T14:30:00Z",
           "source": "tradingview",
           "metadata": {"ticker": "ES", "price": 0, "direction": "flat", "alert_name": "exit"}})"},
      {R"({"text": "hi", "source": "telegram"})", "webhook",
       R"({"text": "hi", "timestamp": null, "source": "telegram", "metadata": {}})"},
      {R"({"text": "hi", "source": null, "timestamp": 5})", "unknown",
       R"({"text": "hi", "timestamp": 5, "source": null, "metadata": {}})"},
      {R"({"message": "go long"})", "unknown",
       R"({"text": "go long", "timestamp": null, "source": "unknown", "metadata": {}})"},
      {R"({"message": "go long"})", "Webhook",
       R"({"text": "go long", "timestamp": null, "source": "webhook", "metadata": {}})"},
      {R"({"message": "go long"})", "",
       R"({"text": "go long", "timestamp": null, "source": "unknown", "metadata": {}})"},
      {R"({"text": null, "message": "m", "time": "yesterday"})", "x",
       R"({"text": null, "timestamp": "yesterday", "source": "x", "metadata": {}})"},
      {R"({"alert": "a", "timestamp": null, "time": "t"})", "x",
       R"({"text": "a", "timestamp": null, "source": "x", "metadata": {}})"},
      {R"({})", "x", R"({"text": "", "timestamp": null, "source": "x", "metadata": {}})"},
      // A hint picks the mapping when the keys do not.
      {R"({"text": "Long now"})", "TradingView",
       R"({"text": "", "timestamp": null, "source": "tradingview",
           "metadata": {"ticker": "", "price": 0, "direction": "unknown", "alert_name": ""}})"},
      {R"({"text": "Long now"})", "Discord",
       R"({"text": "Long now", "timestamp": null, "source": "discord", "metadata": {}})"},
      // Letters beyond ASCII keep their case in the hint.
      {R"({"text": "x"})", "\u00c9COLE",
       R"({"text": "x", "timestamp": null, "source": "\u00c9cole", "metadata": {}})"},
  };
  const AlertNormalizer& normalizer = get_normalizer();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.payload) + " hint " + c.hint);
    const JsonValue payload = JsonValue::parse(c.payload);
    // Not const, because the rows leave out the payload and it is added to the metadata below.
    JsonValue want = JsonValue::parse(c.want);
    // Build the expected metadata with original first, as the record keeps it.
    JsonValue metadata = {{"original", payload}};
    // New names go to the end, after "original". A row with empty metadata skips the loop and
    // expects "original" alone.
    for (const auto& [key, value] : want["metadata"].items()) metadata[key] = value;
    // Assigning to a name that exists keeps its place, so "metadata" remains the last member.
    want["metadata"] = metadata;

    const JsonValue record = normalizer.normalize(payload, c.hint);
    // Comparing the dumped text makes key order and number form count: 5 and 5.0 are equal as
    // numbers but are written differently.
    EXPECT_EQ(record.dump(), want.dump());
    // Passes a temporary copy, so a call with an rvalue has to give the same text as one with a
    // named payload.
    EXPECT_EQ(normalizer.normalize(JsonValue(payload), c.hint).dump(), want.dump());
  }
}

// Keys outrank the hint: both samples are recognised although the hint names the other source.
// "text" alone or "source" alone does not settle it, so the lower-cased hint is taken, or
// "unknown" when the hint is empty. "alert_name" settles it even with a number as its value, since
// presence is what counts.
TEST(Normalize, HintOnlyMattersWhenKeysDoNotTell) {
  const AlertNormalizer& normalizer = get_normalizer();
  EXPECT_EQ(normalizer._detect_source(TRADINGVIEW_SAMPLE, "discord"), "tradingview");
  EXPECT_EQ(normalizer._detect_source(DISCORD_SAMPLE, "tradingview"), "discord");
  EXPECT_EQ(normalizer._detect_source(JsonValue::parse(R"({"alert_name": 1})"), ""), "tradingview");
  EXPECT_EQ(normalizer._detect_source(JsonValue::parse(R"({"text": 1})"), "SLACK"), "slack");
  EXPECT_EQ(normalizer._detect_source(JsonValue::parse(R"({"source": 1})"), ""), "unknown");
}

// Calling a mapping directly skips detection, so agreement with normalize_alert also shows that
// detection chose that mapping. The generic one is handed the source as an argument because its
// payload carries none.
TEST(Normalize, MembersCalledDirectlyGiveTheSameRecords) {
  const AlertNormalizer& normalizer = get_normalizer();
  const JsonValue generic = JsonValue::parse(R"({"message": "m", "time": 1})");
  EXPECT_EQ(normalizer._normalize_tradingview(TRADINGVIEW_SAMPLE),
            normalize_alert(TRADINGVIEW_SAMPLE));
  EXPECT_EQ(normalizer._normalize_discord(DISCORD_SAMPLE), normalize_alert(DISCORD_SAMPLE));
  EXPECT_EQ(normalizer._normalize_generic(generic, "webhook"), normalize_alert(generic, "webhook"));
}

// The number 5 is truthy and would have to go into the text, so it is refused. The number 0 is
// falsy: the text becomes "@ 1" with no leading space, while the metadata still keeps the 0 as it
// came.
TEST(Normalize, TickerThatIsNotAStringFailsWithoutARecord) {
  const JsonValue payload = JsonValue::parse(R"({"ticker": 5, "price": 1})");
  EXPECT_THROW(normalize_alert(payload), AlertTypeError);
  // A falsy ticker of another kind is simply left out.
  const JsonValue record = normalize_alert(JsonValue::parse(R"({"ticker": 0, "price": 1})"));
  EXPECT_EQ(record["text"], "@ 1");
  EXPECT_EQ(record["metadata"]["ticker"], 0);
}

TEST(Normalize, PayloadThatIsNotAnObjectIsATypeError) {
  // JsonValue::array is spelled out so that the braces cannot be read as some other kind of value.
  const JsonValue payloads[] = {JsonValue::array({"ticker"}), "text", 1, nullptr};
  for (const JsonValue& payload : payloads) {
    SCOPED_TRACE(payload.dump());
    // A try block rather than EXPECT_THROW, because the message is checked too. ADD_FAILURE does
    // not end the test, so the remaining payloads still run.
    try {
      normalize_alert(payload, "tradingview");
      ADD_FAILURE() << "no AlertTypeError";
    } catch (const AlertTypeError& error) {
      EXPECT_EQ(std::string(error.what()),
                std::string("alert payload must be a JSON object, not ") + payload.type_name());
    }
  }
}

// An array nested `levels` deep around a string.
JsonValue nested(std::size_t levels) {
  JsonValue value = "deep";
  // Each pass wraps the value so far in a one-element array: two levels give [["deep"]], and zero
  // levels give the bare string.
  for (std::size_t i = 0; i < levels; ++i) value = JsonValue::array({std::move(value)});
  return value;
}

// The failure's kind and message, or "" when there was none.
template <typename Write>
std::string failure_of(Write&& write) {
  try {
    write();
  } catch (const std::exception& error) {
    // typeid on a reference to a polymorphic class gives the type actually thrown, so two
    // exceptions with equal messages but different classes do not match. The name varies by
    // compiler and is fit only for comparison within one run.
    return std::string(typeid(error).name()) + ": " + error.what();
  }
  return "";
}

// Writing the record straight from the payload must give the text of the record built,
// byte for byte, or the same failure: the payload's type, a ticker's type, or a record
// nested too deep to write whichever member holds the depth.
TEST(AppendAlertRecord, WritesTheTextOfTheRecordNormalizeBuilds) {
  std::vector<JsonValue> payloads = bv::alert_test::tricky_payloads();
  payloads.push_back(JsonValue::array({1}));
  payloads.push_back({{"ticker", 5}});
  // Under metadata.original the nested value sits inside three objects: the record, its metadata
  // and the payload. A value 997 deep therefore makes a record 1000 deep there, and 998 and 999
  // make 1001 and 1002. The three payloads differ in which member holds the depth.
  for (const std::size_t levels : {997, 998, 999}) {
    payloads.push_back({{"text", nested(levels)}, {"source", "x"}});
    payloads.push_back({{"ticker", "ES"}, {"price", nested(levels)}});
    payloads.push_back({{"message", "m"}, {"extra", nested(levels)}});
  }
  for (const JsonValue& payload : payloads) {
    for (const std::string_view hint : bv::alert_test::SOURCE_HINTS) {
      // Written outside failure_of, so the payload by itself must still be writable; it is just
      // one level deeper than the nested value. The cut keeps the trace of a deep payload
      // readable.
      SCOPED_TRACE(bv::to_json_text(payload, bv::JsonStyle::compact).substr(0, 200) + " hint \"" +
                   std::string(hint) + "\"");
      // Both buffers start with a line already in them, which shows that the writers append and do
      // not overwrite.
      std::string built = "line\n";
      // Building and writing share one call, because append_alert_record does both at once and may
      // fail for either reason.
      const std::string built_failure = failure_of([&] {
        bv::append_json_text(built, normalize_alert(payload, hint), bv::JsonStyle::compact);
      });
      std::string written = "line\n";
      const std::string written_failure =
          failure_of([&] { append_alert_record(written, payload, hint); });
      EXPECT_EQ(written_failure, built_failure);
      // After a failure the buffers are not compared, so this test promises nothing about text
      // left behind by a write that stopped halfway.
      if (built_failure.empty()) {
        EXPECT_EQ(written, built);
      }
    }
  }
}

// Run as its own process by ctest, so the threads below are the first users.
TEST(GetNormalizer, ConcurrentFirstUseGivesOneWorkingInstance) {
  constexpr int THREADS = 8;
  std::atomic<int> waiting{THREADS};
  // Sized before the threads start, so no element moves, and each thread writes just the slots of
  // its own index. That is why no lock is needed.
  std::vector<const AlertNormalizer*> seen(THREADS);
  std::vector<JsonValue> records(THREADS);
  std::vector<std::thread> threads;
  for (int i = 0; i < THREADS; ++i) {
    // The index is captured by value because the loop goes on changing it. The rest is captured by
    // reference and must outlive the threads, which the joins below ensure.
    threads.emplace_back([&, i] {
      // A starting gate: each thread counts itself in, then yields until the count reaches zero,
      // so the eight reach get_normalizer close together.
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      seen[i] = &get_normalizer();
      for (int round = 0; round < 200; ++round) records[i] = normalize_alert(TRADINGVIEW_SAMPLE);
    });
  }
  // Joining also makes the threads' writes visible here, so the plain vectors can be read
  // afterwards.
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < THREADS; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i], seen[0]);
    EXPECT_EQ(records[i]["text"], "MES1! BUY @ 5234.5 \u2014 MES Long Entry");
  }
}

}  // namespace

#include <gtest/gtest.h>

#include <brackenvolde/alert_explanation.hpp>
#include <brackenvolde/alert_normalizer.hpp>

namespace {

using bv::JsonValue;
using bv::alert_normalizer::AlertNormalizer;

struct DirectionCase {
  JsonValue text;
  const char* want;
};

void expect_directions(const std::vector<DirectionCase>& cases) {
  const AlertNormalizer normalizer;
  for (const DirectionCase& c : cases) {
    SCOPED_TRACE(c.text.dump());
    EXPECT_EQ(normalizer._detect_direction(c.text), c.want);
  }
}

TEST(DetectDirection, FindsEachTableInAnyCase) {
  expect_directions({
      {"MES Long Entry", "buy"},   {"buy", "buy"},          {"BULLISH breakout", "buy"},
      {"Buy Signal", "buy"},       {"GO SHORT NOW", "sell"}, {"sell", "sell"},
      {"bearish", "sell"},         {"Short Entry", "sell"},  {"Exit all", "flat"},
      {"FLATTEN", "flat"},         {"close", "flat"},        {"flat", "flat"},
      {"go\tlong", "buy"},         {"nothing here", "unknown"},
  });
}

TEST(DetectDirection, FirstKindInOrderBuySellFlatWins) {
  expect_directions({
      {"Close long", "buy"},
      {"Flatten short", "sell"},
      {"sell then buy", "buy"},
      {"exit short", "sell"},
  });
}

TEST(DetectDirection, MatchesWholeWordsOnly) {
  expect_directions({
      {"longs only", "unknown"},    // a longer word
      {"long_entry", "unknown"},    // '_' is a word character
      {"1long", "unknown"},         // so are digits
      {"long\u00e9", "unknown"},    // and letters beyond ASCII
      {"\u00e9short", "unknown"},
      {"\u9577long", "unknown"},    // CJK ideographs are letters
      {"\u0663long", "unknown"},    // Arabic-Indic digit three
      {"buying", "unknown"},
      {"closed", "unknown"},
      {"long-term", "buy"},         // '-' is not a word character
      {"(short)", "sell"},
  });
}

TEST(DetectDirection, NonLatinSpacesAndPunctuationSeparateWords) {
  expect_directions({
      {"\u3000long", "buy"},             // ideographic space
      {"long\u3002", "buy"},             // ideographic full stop
      {"\u00ablong\u00bb", "buy"},       // guillemets
      {"go\u00a0short", "sell"},         // no-break space
      {"\u9577\u3000exit\u3000", "flat"},
      {"\u00c9XIT now", "unknown"},      // accented capital: a different word
      {"LONG\u00c9", "unknown"},         // lower-casing must not break the next letter
  });
}

TEST(DetectDirection, FalsyAndNonStringValues) {
  expect_directions({
      {0, "unknown"},
      {"", "unknown"},
      {nullptr, "unknown"},
      {false, "unknown"},
      {JsonValue::array(), "unknown"},
      {1, "unknown"},
      {true, "unknown"},
      {JsonValue::array({"buy"}), "buy"},  // the written form of the array holds the word
  });
}

// The three tables are searched in one pass; the answer must be the one the tables give
// tested one after another on the lower-cased text, each with its own alternation, as
// explain_direction tests them.
TEST(DetectDirection, OnePassAgreesWithTheTablesTestedInOrder) {
  const char* const texts[] = {
      "entry long", "entry short", "go short then close", "close all long", "exit all",
      "exit all short", "long entry short", "short entry long", "sell signal buy signal",
      "flatten", "flat flatten flattened", "close long", "closeall long", "Close\u00a0all",
      "go\u3000long", "GO SHORT", "exit, then go long", "entry  short exit", "xlong short",
      "short_long flat", "long\u00e9 sell", "\u00e9long exit", "bullishly bearish",
      "signal", "go", "entry", "all", "close\nall short", "EXIT ALL LONG", "long-short",
      "stop; SHORT", "exit\u2028long", "e\u0301xit long", "\u212aexit",
  };
  const AlertNormalizer normalizer;
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const JsonValue tables = bv::alert_normalizer::explain_direction(text)["tables"];
    ASSERT_EQ(tables.size(), 3u);
    std::string want = "unknown";
    for (const JsonValue& table : tables) {
      if (table["matched"] == true) {
        want = table["table"];
        break;
      }
    }
    EXPECT_EQ(normalizer._detect_direction(text), want);
  }
}

TEST(DetectDirection, TextThatIsNotUtf8IsUnknownRatherThanAnError) {
  const AlertNormalizer normalizer;
  EXPECT_EQ(normalizer._detect_direction(JsonValue(std::string("\xff buy"))), "unknown");
}

}  // namespace

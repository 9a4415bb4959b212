#include "server/log_line.hpp"

#include <string>

#include <gtest/gtest.h>

namespace bv::server {
namespace {

TEST(EscapeControlCharacters, OneLineWhateverTheText) {
  struct Case {
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {"MES1! BUY @ 5234.5 — MES Long Entry", "MES1! BUY @ 5234.5 — MES Long Entry"},
      {"a\nb\r\tc", "a\\nb\\r\\tc"},
      {"\n🔄 Restart signal detected", "\\n🔄 Restart signal detected"},
      {"\x1b[2J\x7f", "\\x1B[2J\\x7F"},
      {std::string("nul\0here", 8), "nul\\x00here"},
      {"C:\\path", "C:\\\\path"},                      // a backslash is escaped too, so the line reads back
      {"\u0085 \u009b \u2028 \u2029", "\\u{0085} \\u{009B} \\u{2028} \\u{2029}"},  // C1 and line separators
      {"\xff\xc3(", "\\xFF\\xC3("},                     // bytes that are not UTF-8
      {"\xe2\x80", "\\xE2\\x80"},                       // a sequence cut short
      {"\xed\xa0\x80", "\\xED\\xA0\\x80"},              // a surrogate
      {"⚠️ ok", "⚠️ ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(escape_control_characters(c.text), c.want);
  }
}

TEST(Shortened, CutsAtACharacterBoundary) {
  EXPECT_EQ(shortened("abcdef", 6), "abcdef");
  EXPECT_EQ(shortened("abcdef", 3), "abc…");
  EXPECT_EQ(shortened("ab—cd", 3), "ab…");  // the dash takes three bytes
}

}  // namespace
}  // namespace bv::server

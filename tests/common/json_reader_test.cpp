#include <string>

#include <gtest/gtest.h>

#include "common/json_reader.hpp"

namespace bv {
namespace {

using namespace std::string_literals;

// An object of `keys` members "k0".."k<n-1>", with "k0" repeated at the end.
std::string wide_object_with_repeat(int keys) {
  std::string text = "{";
  for (int i = 0; i < keys; ++i) text += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
  return text + "\"k0\": \"last\"}";
}

TEST(ParseJson, BuildsTheSameTreeAsNlohmannsParser) {
  const std::string cases[] = {
      "null", "true", "-7", "18446744073709551615", "1.50", "\"s\\u00e9\"",
      R"({"b": 1, "a": {"z": [], "y": {}}, "c": [1, [2, {"d": null}]]})",
      R"({"a": 1, "b": 2, "a": 3})",                          // first position, last value
      R"({"a": {"x": 1}, "b": 2, "a": [true]})",              // a repeat replaces a container
      R"([{"k": 1, "k": {"k": 2, "k": 3}}, {"k": 4}])",
      wide_object_with_repeat(15), wide_object_with_repeat(16), wide_object_with_repeat(17),
      wide_object_with_repeat(200),
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.substr(0, 80));
    const JsonValue want = JsonValue::parse(text);
    const JsonValue got = parse_json(text);
    EXPECT_EQ(got, want);
    EXPECT_EQ(got.dump(), want.dump());  // key order, and integers kept apart from unsigned
  }
}

TEST(ParseJson, KeepsTheFirstPositionAndLastValueOfARepeatedKeyInAWideObject) {
  const JsonValue object = parse_json(wide_object_with_repeat(100000));
  ASSERT_EQ(object.size(), 100000u);
  EXPECT_EQ(object.begin().key(), "k0");
  EXPECT_EQ(object.front(), "last");
  EXPECT_EQ(object.back(), 99999);
}

TEST(ParseJson, RefusesNulBytesWherevertheyStand) {
  struct Case { std::string text; std::string message; };
  const Case cases[] = {
      {"{\"server\":{\"port\":5555}}\0 anything"s,
       "[json.exception.parse_error.101] parse error at line 1, column 25: syntax error while "
       "parsing value - unexpected NUL byte"},
      {"\0"s, "[json.exception.parse_error.101] parse error at line 1, column 1: syntax error "
              "while parsing value - unexpected NUL byte"},
      {"{\n  \"a\": \"b\0\"\n}"s, "[json.exception.parse_error.101] parse error at line 2, "
                                  "column 10: syntax error while parsing value - unexpected NUL byte"},
      {"[1,\n2]\n\0"s, "[json.exception.parse_error.101] parse error at line 3, column 1: syntax "
                       "error while parsing value - unexpected NUL byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    try {
      parse_json(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const JsonValue::parse_error& error) {
      EXPECT_EQ(error.what(), c.message);
      EXPECT_EQ(error.byte, c.text.find('\0') + 1);
    }
  }
}

TEST(ParseJson, PassesTheParsersOwnErrorsOn) {
  EXPECT_THROW(parse_json("{\"a\": }"), JsonValue::parse_error);
  EXPECT_THROW(parse_json("[1e400]"), JsonValue::out_of_range);
  EXPECT_THROW(parse_json(""), JsonValue::parse_error);
}

TEST(ParseJson, RefusesDepthWhileParsingWhateverFollows) {
  // Unclosed and followed by garbage: only a reader that stops at the limit says "depth".
  const std::string cases[] = {
      std::string(MAX_JSON_DEPTH + 1, '['),
      std::string(MAX_JSON_DEPTH, '[') + "{\"a\": x",
      std::string(1'000'000, '[') + "garbage",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.size());
    EXPECT_THROW(parse_json(text), JsonDepthError);
  }
  EXPECT_NO_THROW(parse_json(std::string(MAX_JSON_DEPTH, '[') + std::string(MAX_JSON_DEPTH, ']')));
}

}  // namespace
}  // namespace bv

/*
 * Pins the exact text the JSON writer produces in its indented, spaced and compact styles, then
 * the nesting depth that reader and writer accept. Expected texts are spelled out byte for byte,
 * because key order, number form and escapes are all part of the result. One test goes the other
 * way and parses the output again, so that every style is shown to keep the value.
 */
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/json_depth.hpp"
#include "common/json_reader.hpp"
#include "common/json_text.hpp"

namespace bv {
namespace {

TEST(JsonText, IndentedFormMatchesTheFileLayout) {
  const JsonValue value = JsonValue::parse(
      R"({"port": 5555, "rate": 0.1, "big": 1e15, "list": [1, "a"], "none": [], "obj": {}, "nested": {"x": null, "y": true}})");
  // Members stay in the order they were given, not sorted. 1e15 is written out in full with ".0",
  // so it reads back as a float, and empty containers stay on one line.
  EXPECT_EQ(to_json_text(value),
            "{\n"
            "  \"port\": 5555,\n"
            "  \"rate\": 0.1,\n"
            "  \"big\": 1000000000000000.0,\n"
            "  \"list\": [\n"
            "    1,\n"
            "    \"a\"\n"
            "  ],\n"
            "  \"none\": [],\n"
            "  \"obj\": {},\n"
            "  \"nested\": {\n"
            "    \"x\": null,\n"
            "    \"y\": true\n"
            "  }\n"
            "}");
}

TEST(JsonText, OneLineStyles) {
  const JsonValue value = JsonValue::parse(R"({"a": 1, "b": [2.5, {"c": "d"}], "e": {}})");
  EXPECT_EQ(to_json_text(value, JsonStyle::spaced), R"({"a": 1, "b": [2.5, {"c": "d"}], "e": {}})");
  EXPECT_EQ(to_json_text(value, JsonStyle::compact), R"({"a":1,"b":[2.5,{"c":"d"}],"e":{}})");
  // The ".0" keeps a whole-numbered float from turning into an integer when read again.
  EXPECT_EQ(to_json_text(JsonValue(50.0), JsonStyle::compact), "50.0");
}

TEST(JsonText, EscapesEverythingOutsidePrintableAscii) {
  struct Case { std::string text; const char* want; };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"quote \" backslash \\", R"("quote \" backslash \\")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x01\x1f\x7f", 3), R"("\u0001\u001f\u007f")"},
      {"MES Long @ 5234.50 \xE2\x80\x94 Kestrow", R"("MES Long @ 5234.50 \u2014 Kestrow")"},
      {"caf\xC3\xA9", R"("caf\u00e9")"},
      {"\xF0\x9F\x9A\x80", R"("\ud83d\ude80")"},
      {"bad \xFF byte", R"("bad \ufffd byte")"},
      {"cut \xE2\x80", R"("cut \ufffd\ufffd")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(to_json_text(JsonValue(c.text)), c.want);
  }
}

// Plain runs are checked eight bytes at a time, and the last few bytes of a text together:
// a byte that needs escaping must be found wherever it stands, in a text of any length.
TEST(JsonText, EscapesAByteWhereverItStandsInALongRun) {
  // Every ASCII byte, with its escape (or itself), and two beyond ASCII.
  std::vector<std::pair<std::string, std::string>> specials;
  const std::map<char, std::string> short_escapes = {{'"', "\\\""}, {'\\', "\\\\"}, {'\b', "\\b"},
                                                     {'\f', "\\f"}, {'\n', "\\n"}, {'\r', "\\r"},
                                                     {'\t', "\\t"}};
  for (int byte = 0; byte < 0x80; ++byte) {
    const char c = static_cast<char>(byte);
    // Six characters and the terminating NUL, so seven of the eight bytes are used.
    char u_escape[8];
    std::snprintf(u_escape, sizeof u_escape, "\\u%04x", byte);
    const bool plain = byte >= 0x20 && byte < 0x7F && !short_escapes.contains(c);
    specials.emplace_back(std::string(1, c), plain                       ? std::string(1, c)
                                             : short_escapes.contains(c) ? short_escapes.at(c)
                                                                         : u_escape);
  }
  specials.emplace_back("\xC3\xA9", "\\u00e9");  // é
  specials.emplace_back("\xFF", "\\ufffd");      // not UTF-8
  for (const auto& [special, escaped] : specials) {
    const std::string alone = "\"" + escaped + "\"";
    // Eighteen covers two full blocks of eight and a tail of two, so the special character falls
    // in every slot of a block and in tails of different lengths.
    for (std::size_t length = 1; length <= 18; ++length) {
      for (std::size_t position = 0; position < length; ++position) {
        SCOPED_TRACE(alone + " at " + std::to_string(position) + " of " + std::to_string(length));
        // The special counts as one place whatever its size in bytes: length 10 and position 3
        // leave 6 letters after it.
        const std::size_t after = length - position - 1;
        const std::string text = std::string(position, 'a') + special + std::string(after, 'b');
        const std::string want =
            "\"" + std::string(position, 'a') + escaped + std::string(after, 'b') + "\"";
        EXPECT_EQ(to_json_text(JsonValue(text), JsonStyle::compact), want);
      }
    }
  }
}

TEST(JsonText, ReadsBackToTheSameValue) {
  // The two long integers sit at the edges of their kinds: the first is too big for a signed
  // 64-bit integer and fits only an unsigned one, the second is the lowest signed value.
  const JsonValue value = JsonValue::parse(
      R"({"z": 1, "a": [0.1, -2.0, 1e-7, 12345678901234567890, -9223372036854775808], "s": "\u00e9\ud83d\ude80"})");
  for (JsonStyle style : {JsonStyle::indented, JsonStyle::spaced, JsonStyle::compact}) {
    EXPECT_EQ(JsonValue::parse(to_json_text(value, style)), value);
  }
}

// Uses the library's own parser because parse_json refuses trees this deep. A depth of 0 would
// give empty text, which does not parse.
JsonValue nested_arrays(std::size_t depth) {
  return JsonValue::parse(std::string(depth, '[') + std::string(depth, ']'));
}

TEST(JsonDepth, MeasuresWithoutRecursion) {
  EXPECT_EQ(json_depth(JsonValue(1)), 0u);
  EXPECT_EQ(json_depth(JsonValue::parse("[]")), 1u);
  // The outer object is level 1, the list 2, the object inside it 3 and the empty array 4. Scalars
  // add no level.
  EXPECT_EQ(json_depth(JsonValue::parse(R"({"a": [1, {"b": []}], "c": 2})")), 4u);
  EXPECT_EQ(json_depth(nested_arrays(100000)), 100000u);
}

TEST(JsonDepth, RefusesDeepInputInsteadOfOverflowingTheStack) {
  // The bound itself is still accepted.
  EXPECT_NO_THROW(parse_json(std::string(MAX_JSON_DEPTH, '[') + std::string(MAX_JSON_DEPTH, ']')));
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_THROW(parse_json(deep), JsonDepthError);
  // The writer checks depth too, since a tree can be built without passing through parse_json.
  EXPECT_THROW(to_json_text(nested_arrays(100000)), JsonDepthError);
}

}  // namespace
}  // namespace bv

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/json_reader.hpp"

namespace bv {
namespace {

using namespace std::string_literals;

// `levels` arrays, one inside the other, around a number.
std::string nested_arrays(int levels) {
  return std::string(static_cast<std::size_t>(levels), '[') + "1" +
         std::string(static_cast<std::size_t>(levels), ']');
}

// An object of `keys` members "k0".."k<n-1>", with "k0" repeated at the end.
std::string wide_object_with_repeat(int keys) {
  std::string text = "{";
  for (int i = 0; i < keys; ++i) text += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
  return text + "\"k0\": \"last\"}";
}

// An object of `keys` members "k0".."k<n-1>" in which every third key is given again, with
// a new value, a few members later; `extra` is one more member's text, placed in the middle.
std::string wide_object_with_repeats(int keys, const std::string& extra) {
  std::string text = "{";
  for (int i = 0; i < keys; ++i) {
    text += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
    if (i >= 5 && (i - 5) % 3 == 0) text += "\"k" + std::to_string(i - 5) + "\": \"again\", ";
    if (i == keys / 2) text += extra + ", ";
  }
  return text + "\"k0\": \"last\"}";
}

// An array of `count` small objects, about 60 bytes each, every number kind among them.
std::string array_of_records(int count) {
  std::string text = "[";
  for (int i = 0; i < count; ++i) {
    if (i > 0) text += ",";
    text += "{\"id\":" + std::to_string(i) + ",\"d\":-" + std::to_string(i) + ".5,\"s\":\"r" +
            std::to_string(i) + "\\u00e9\",\"n\":[null,true,-" + std::to_string(i) + "]}";
  }
  return text + "]";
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
      wide_object_with_repeat(2000),  // past the size a thread keeps a parser for
      wide_object_with_repeat(8000),
      // wide objects inside wide objects, each finding its own repeats
      wide_object_with_repeats(3000, "\"inner\": " + wide_object_with_repeats(500, "\"x\": [1]")),
      // the same read by the full reader, which "-0" sends it to
      wide_object_with_repeats(3000, "\"inner\": " + wide_object_with_repeats(500, "\"x\": -0")),
      array_of_records(1000), array_of_records(20000),  // past the size parsers are kept for
      nested_arrays(63), nested_arrays(64), nested_arrays(65), nested_arrays(999),
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.substr(0, 80));
    const JsonValue want = JsonValue::parse(text);
    const JsonValue got = parse_json(text);
    EXPECT_EQ(got, want);
    EXPECT_EQ(got.dump(), want.dump());  // key order, and integers kept apart from unsigned
  }
}

// The text of a tree with the kind of every value, so that 1 read as unsigned differs from 1
// read as signed.
std::string typed_text(const JsonValue& value) {
  std::string text = std::to_string(static_cast<int>(value.type())) + ":";
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) text += key + "=" + typed_text(member) + ",";
  } else if (value.is_array()) {
    for (const JsonValue& element : value) text += typed_text(element) + ",";
  } else {
    text += value.dump();
  }
  return text;
}

// The tree, and for bad text the error, must be exactly what nlohmann's own parser gives.
TEST(ParseJson, AgreesWithNlohmannOnNumbersStringsAndErrors) {
  const std::string cases[] = {
      // numbers: integer kinds, range edges, float rounding, forms nlohmann refuses
      "0", "-0", "-0.0", "0.0", "[0, -0]", "[-0, 0]", "{\"a\": 0, \"b\": \"-0\"}",
      "1", "-1", "9223372036854775807", "9223372036854775808",
      "-9223372036854775808", "-9223372036854775809", "18446744073709551615",
      "18446744073709551616", "123456789012345678901234567890", "1e2", "1E+2", "1e-2", "-1.5e-3",
      "0.1", "1e23", "9007199254740993", "2.2250738585072011e-308", "4.9e-324", "1e-400",
      "1e400", "-1e400", "1.7976931348623157e308", "1.7976931348623159e308",
      "0.30000000000000004", "3.141592653589793238462643383279", "01", "-", "-a", "1.", ".5",
      "1e", "1e+", "+1", "1.5.2", "1a", "[1,]", "[,1]", "{\"a\":1,}", "{\"a\" 1}", "{1:2}",
      "[1 2]", "[1]]", "{\"a\":1}}", "[", "{", "{\"a\"", "{\"a\":", "tru", "true false",
      "nul", "nulls", "  [ 1 , { \"a\" : [ ] , \"b\" : { } } ]\r\n\t",
      // strings: escapes, surrogates, UTF-8 at the edges of what is well formed
      R"("\"\\\/\b\f\n\r\t")", R"("\u0041\u00e9\u00E9\u2014\u0000")", R"("\ud83d\ude00")",
      R"("\uD83D\uDE00")", R"("\ud83d")", R"("\ud83dx")", R"("\ud83d\u0041")", R"("\ude00")",
      R"("\u12")", R"("\u12g4")", R"("\x")", "\"\x7f\"", "\"\x1f\"", "\"\t\"",
      "\"\xc2\x80\"", "\"\xc1\xbf\"", "\"\xdf\xbf\"", "\"\xe0\xa0\x80\"", "\"\xe0\x9f\xbf\"",
      "\"\xed\x9f\xbf\"", "\"\xed\xa0\x80\"", "\"\xef\xbf\xbf\"", "\"\xf0\x90\x80\x80\"",
      "\"\xf0\x8f\xbf\xbf\"", "\"\xf4\x8f\xbf\xbf\"", "\"\xf4\x90\x80\x80\"", "\"\xf5\x80\x80\x80\"",
      "\"\x80\"", "\"\xe2\x80\"", "\"\xe2\x28\xa1\"", "\"unterminated", "\"a\"\"b\"",
      "\xef\xbb\xbf{\"bom\": 1}", "\xef\xbb{}",
      R"({"ticker": "MES1!", "price": 5234.5, "alert_name": "MES Long Entry", "time": 1716820200123})",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(testing::PrintToString(text));
    std::string want;
    try {
      want = typed_text(JsonValue::parse(text));
    } catch (const JsonValue::exception& error) {
      want = std::string("error: ") + error.what();
    }
    std::string got;
    try {
      got = typed_text(parse_json(text));
    } catch (const JsonValue::exception& error) {
      got = std::string("error: ") + error.what();
    }
    EXPECT_EQ(got, want);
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

// Containers `levels` deep, each an array or an object, the innermost empty or holding 1.
std::string nested(std::size_t levels, bool objects, bool empty_inside) {
  std::string text;
  for (std::size_t i = 0; i < levels; ++i) text += objects ? "{\"a\":" : "[";
  text += empty_inside ? (objects ? "{}" : "[]") : "1";
  for (std::size_t i = 0; i < levels; ++i) text += objects ? "}" : "]";
  return text;
}

TEST(ParseJson, ReadsWellFormedTextsAsDeepAsTheBoundAndNoDeeper) {
  for (const bool objects : {false, true}) {
    for (const bool empty_inside : {false, true}) {
      // The empty container is a level of its own.
      const std::size_t deepest = MAX_JSON_DEPTH - (empty_inside ? 1 : 0);
      SCOPED_TRACE(nested(2, objects, empty_inside));
      EXPECT_EQ(parse_json(nested(deepest, objects, empty_inside)),
                JsonValue::parse(nested(deepest, objects, empty_inside)));
      EXPECT_THROW(parse_json(nested(deepest + 1, objects, empty_inside)), JsonDepthError);
    }
  }
}

// Threads reading texts of every size at once, large ones borrowing the same few parsers,
// each get their own tree.
TEST(ParseJson, ThreadsReadingAtOnceEachGetTheirOwnTree) {
  const std::string texts[] = {array_of_records(10), array_of_records(2000),
                               array_of_records(20000)};
  std::vector<JsonValue> wants;
  for (const std::string& text : texts) wants.push_back(JsonValue::parse(text));
  std::vector<int> mismatches(8, 0);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < mismatches.size(); ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t round = 0; round < 4; ++round) {
        const std::size_t which = (t + round) % std::size(texts);
        if (parse_json(texts[which]) != wants[which]) ++mismatches[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(mismatches.size(), 0));
}

}  // namespace
}  // namespace bv

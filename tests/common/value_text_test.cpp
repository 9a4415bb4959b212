/*
 * Checks which JSON values count as true and how values are written as text. Tables pair a value
 * with its wanted result, and each row sets a trace so that a failure names its row. Doubles are
 * checked twice: against literal texts, and in bulk against std::to_chars, which serves as the
 * reference. value_text takes a JSON value of any kind, while double_text takes a bare double, NaN
 * and the infinities included.
 */
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <brackenvolde/json_value.hpp>

namespace bv {
namespace {

TEST(IsTruthy, FollowsTheTruthRule) {
  struct Case { JsonValue value; bool want; };
  // Text is true unless empty, so "false" and "0" are both true. An array or object is true as
  // soon as it holds one element, even when that element is 0 or null.
  const Case cases[] = {
      {false, false}, {nullptr, false}, {0, false}, {0u, false}, {0.0, false}, {-0.0, false},
      {"", false}, {JsonValue::array(), false}, {JsonValue::object(), false},
      {true, true}, {1, true}, {-1, true}, {0.5, true}, {"false", true}, {"0", true},
      {JsonValue::array({0}), true}, {JsonValue::object({{"a", nullptr}}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.dump());
    EXPECT_EQ(is_truthy(c.value), c.want);
  }
}

TEST(ValueText, WritesDoublesAsShortestRoundTrip) {
  struct Case { double value; const char* want; };
  // The rows sit on both sides of the change to exponent form: 0.0001 stays plain while 9.99e-05
  // does not, and 1e15 is written out while 1e16 becomes 1e+16.
  const Case cases[] = {
      {5234.5, "5234.5"}, {50.0, "50.0"}, {0.1, "0.1"}, {-2.0, "-2.0"}, {0.0, "0.0"},
      {-0.0, "-0.0"}, {1e16, "1e+16"}, {1.5e-05, "1.5e-05"}, {0.0001, "0.0001"},
      {9.99e-05, "9.99e-05"}, {1e15, "1000000000000000.0"}, {1234567890123456.7, "1234567890123456.8"},
      {9999999999999998.0, "9999999999999998.0"}, {1e100, "1e+100"}, {-1.5e-300, "-1.5e-300"},
      {0.30000000000000004, "0.30000000000000004"}, {1.7976931348623157e308, "1.7976931348623157e+308"},
      {5e-324, "5e-324"}, {123456789.125, "123456789.125"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(value_text(c.value), c.want);
  }
}

// The text to_chars gives a double in the plain range: the shortest fixed form that reads
// back, with ".0" when it has no decimals.
std::string to_chars_text(double value) {
  // The test below passes values from 1e-4 to about 1.1e12, whose shortest fixed text fits easily
  // in 64 characters.
  char buf[64];
  const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  // to_chars writes no terminating zero, so the end of the text comes from result.ptr.
  std::string text(buf, result.ptr);
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

// Doubles with a few decimals take a shorter road to their text; it must lead to exactly
// what to_chars gives, for them, their neighbours, and doubles with more decimals.
TEST(ValueText, FewDecimalsGiveWhatToCharsGives) {
  std::vector<double> values;
  for (const double power : {1.0, 10.0, 100.0, 1000.0, 10000.0, 100000.0}) {
    for (std::uint64_t k = 1; k < 30000; k += 7) values.push_back(static_cast<double>(k) / power);
    for (std::uint64_t k = 1099511627776 - 3000; k < 1099511627776 + 3000; k += 11) {
      values.push_back(static_cast<double>(k) / power);
    }
  }
  // The fixed seed repeats the same values on every run, so a failure can be reproduced.
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> anywhere(1e-4, 2e8);
  for (int i = 0; i < 20000; ++i) values.push_back(anywhere(random));
  // The loop walks a copy because push_back may reallocate values and invalidate its iterators.
  for (const double value : std::vector<double>(values)) {
    values.push_back(std::nextafter(value, 0.0));
    values.push_back(std::nextafter(value, 1e300));
  }
  for (const double value : values) {
    // Smaller values are written with an exponent, which the fixed reference never gives: 1 /
    // 100000.0 is skipped here.
    if (value < 1e-4) continue;
    for (const double signed_value : {value, -value}) {
      const std::string want = (signed_value < 0 ? "-" : "") + to_chars_text(value);
      ASSERT_EQ(double_text(signed_value), want) << std::hexfloat << signed_value;
    }
  }
}

TEST(ValueText, WritesOtherKinds) {
  struct Case { JsonValue value; const char* want; };
  // A string comes out bare, without quotes, but strings and numbers inside an object or array
  // keep their JSON form. The two integer limits would lose digits if they passed through a
  // double.
  const Case cases[] = {
      {"MES1!", "MES1!"}, {"", ""}, {5234, "5234"}, {-7, "-7"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
      {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
      {true, "true"}, {nullptr, "null"}, {JsonValue::parse(R"({"a": [1, 2.0]})"), R"({"a": [1, 2.0]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(value_text(c.value), c.want);
  }
}

TEST(ValueText, NonFiniteDoubles) {
  EXPECT_EQ(double_text(std::numeric_limits<double>::quiet_NaN()), "nan");
  EXPECT_EQ(double_text(std::numeric_limits<double>::infinity()), "inf");
  EXPECT_EQ(double_text(-std::numeric_limits<double>::infinity()), "-inf");
}

}  // namespace
}  // namespace bv

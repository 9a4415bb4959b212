#include <limits>

#include <gtest/gtest.h>

#include "common/json_value.hpp"

namespace bv {
namespace {

TEST(IsTruthy, FollowsTheTruthRule) {
  struct Case { JsonValue value; bool want; };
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

TEST(ValueText, WritesOtherKinds) {
  struct Case { JsonValue value; const char* want; };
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

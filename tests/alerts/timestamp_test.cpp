/*
 * Pins down how _parse_timestamp turns a JSON value into UTC text, null or its own written form.
 * The tables follow the order of decisions: falsy values give null, text with an upper-case T or Z
 * passes through, numbers and numeric text are read as epoch time, and a date with a time is
 * rewritten. Whatever fits none of these, or falls outside the years 1 to 9999, comes back as text
 * and not as an error.
 */
#include <gtest/gtest.h>

#include <brackenvolde/alert_normalizer.hpp>

namespace {

using bv::JsonValue;
using bv::alert_normalizer::AlertNormalizer;

struct TimestampCase {
  JsonValue time;
  JsonValue want;  // a string or null
};

// Compares JSON values, so a null result and an empty string would not match. The trace names the
// failing input.
void expect_timestamps(const std::vector<TimestampCase>& cases) {
  const AlertNormalizer normalizer;
  for (const TimestampCase& c : cases) {
    SCOPED_TRACE(c.time.dump());
    EXPECT_EQ(normalizer._parse_timestamp(c.time), c.want);
  }
}

// Falsiness is judged on the JSON value, not on what it would mean as a time: the number 0 gives
// null, while the text "0" in a later table gives the start of 1970.
TEST(ParseTimestamp, FalsyValuesGiveNull) {
  expect_timestamps({{0, nullptr},
                     {0.0, nullptr},
                     {"", nullptr},
                     {nullptr, nullptr},
                     {false, nullptr},
                     {JsonValue::array(), nullptr},
                     {JsonValue::object(), nullptr}});
}

// One capital T or Z anywhere is enough, which is why "Tuesday" passes and no check of the date is
// made.
TEST(ParseTimestamp, UpperCaseTOrZPassUnchanged) {
  expect_timestamps({
      {"2026-05-27T14:30:00Z", "2026-05-27T14:30:00Z"},
      {"2026-05-27T14:30:00+02:00", "2026-05-27T14:30:00+02:00"},
      {"2026-05-27 14:30:00 UTC", "2026-05-27 14:30:00 UTC"},
      {"Tuesday", "Tuesday"},
      {"1716820200Z", "1716820200Z"},  // the letter test comes before the number test
  });
}

// Numeric text may have white space around it, the wide and no-break kinds included, plus a sign
// or an exponent: "17168202E+2" is 1716820200. Negative times count back from 1970, so "-0.5" is
// half a second before midnight.
TEST(ParseTimestamp, EpochSecondsAsNumbersAndDecimalStrings) {
  expect_timestamps({
      {"0", "1970-01-01T00:00:00Z"},  // a truthy text
      {0.5, "1970-01-01T00:00:00.500000Z"},
      {1716820200, "2024-05-27T14:30:00Z"},
      {1716820200.0, "2024-05-27T14:30:00Z"},  // no fraction part when it is zero
      {"1716820200", "2024-05-27T14:30:00Z"},
      {" \t1716820200\n ", "2024-05-27T14:30:00Z"},
      {"\u3000" "1716820200\u00a0", "2024-05-27T14:30:00Z"},
      {"+1716820200.25", "2024-05-27T14:30:00.250000Z"},
      {"1.7168202e9", "2024-05-27T14:30:00Z"},
      {"17168202E+2", "2024-05-27T14:30:00Z"},
      {".5", "1970-01-01T00:00:00.500000Z"},
      {"5.", "1970-01-01T00:00:05Z"},
      {-1, "1969-12-31T23:59:59Z"},
      {"-0.5", "1969-12-31T23:59:59.500000Z"},
      {"-0", "1970-01-01T00:00:00Z"},
      {"1e-400", "1970-01-01T00:00:00Z"},  // too small for a double: zero
      {static_cast<std::uint64_t>(1716820200), "2024-05-27T14:30:00Z"},
  });
}

// Above 1000000000000 the number is divided by 1000: 1000000000001 becomes 1000000000.001 seconds.
// Exactly 1000000000000 stays in seconds, lies past the year 9999 and so returns in written form,
// with ".0" when it came as a double.
TEST(ParseTimestamp, MillisecondsAboveTheThreshold) {
  expect_timestamps({
      {1716820200123, "2024-05-27T14:30:00.123000Z"},
      {"1716820200123", "2024-05-27T14:30:00.123000Z"},
      {" 1716820200123.0 ", "2024-05-27T14:30:00.123000Z"},
      {1716820200000, "2024-05-27T14:30:00Z"},
      {1000000000001, "2001-09-09T01:46:40.001000Z"},
      // Not above the threshold: read as seconds, beyond the year 9999.
      {1000000000000, "1000000000000"},
      {"1000000000000", "1000000000000"},
      {1e12, "1000000000000.0"},
  });
}

// Ties go to the even microsecond: 2.5 gives 2, 3.5 gives 4 and 0.5 gives 0. For 0.9999995 the
// rounding reaches a full 1000000, which must move into the seconds and not print as a seven-digit
// fraction.
TEST(ParseTimestamp, MicrosecondsRoundHalfToEvenAndCarry) {
  expect_timestamps({
      {0.0000025, "1970-01-01T00:00:00.000002Z"},
      {0.0000035, "1970-01-01T00:00:00.000004Z"},
      {0.0000015, "1970-01-01T00:00:00.000002Z"},
      {0.0000005, "1970-01-01T00:00:00Z"},   // rounds to zero: no fraction part
      {0.1234565, "1970-01-01T00:00:00.123456Z"},
      {0.9999995, "1970-01-01T00:00:01Z"},   // carried into the seconds
      {-0.0000025, "1969-12-31T23:59:59.999998Z"},
      {-0.0000005, "1970-01-01T00:00:00Z"},
  });
}

// One second beyond either end of the calendar returns the number as text. 253402300799000 still
// fits because it is above the threshold and is divided first. The two dates in 2100 are 86400
// seconds apart, so February ends on the 28th.
TEST(ParseTimestamp, CalendarBoundaries) {
  expect_timestamps({
      {-62135596800, "0001-01-01T00:00:00Z"},
      {-62135596801, "-62135596801"},
      {253402300799, "9999-12-31T23:59:59Z"},
      {253402300800, "253402300800"},
      {253402300799000, "9999-12-31T23:59:59Z"},
      {951782400, "2000-02-29T00:00:00Z"},
      {4107456000, "2100-02-28T00:00:00Z"},  // 2100 is not a leap year
      {4107542400, "2100-03-01T00:00:00Z"},
      {-1e300, "-1e+300"},
      {"1e400", "1e400"},  // too large for a double
      {JsonValue(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {JsonValue(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
  });
}

// One-digit months, days and times are padded to two digits, any run of white space may separate
// date and time, and the result is marked as UTC.
TEST(ParseTimestamp, DateAndTimeText) {
  expect_timestamps({
      {"2026-05-27 14:30:00", "2026-05-27T14:30:00Z"},
      {"2026-5-7 9:05:00", "2026-05-07T09:05:00Z"},
      {"2026-05-27   14:30:00", "2026-05-27T14:30:00Z"},
      {"2026-05-27\t14:30:00", "2026-05-27T14:30:00Z"},
      {"2026-05-27\u3000" "1:2:3", "2026-05-27T01:02:03Z"},
      {"2024-02-29 00:00:00", "2024-02-29T00:00:00Z"},
      {"2000-02-29 23:59:59", "2000-02-29T23:59:59Z"},
      {"0001-01-01 00:00:00", "0001-01-01T00:00:00Z"},
  });
}

// The date form is stricter than the numeric one: the year needs four ASCII digits, and outer
// spaces, fractions of a second or an impossible date leave the text as it was. Lower-case "t" and
// "z" do not count as the letters that let text through. The two spaces are truthy, so they do not
// become null.
TEST(ParseTimestamp, OtherTextComesBackUnchanged) {
  const char* const unchanged[] = {
      "27/05/2026", "nan", "inf", "-inf", "infinity", "NaN", "0x10", "1_000", "1e", "e5", ".",
      "+", "--1", "1 2", "yesterday", "  ",
      "2026-02-29 00:00:00",   // not a leap year
      "1900-02-29 00:00:00",
      "2026-04-31 00:00:00",
      "2026-13-01 00:00:00", "2026-00-01 00:00:00", "2026-01-00 00:00:00",
      "2026-05-27 24:00:00", "2026-05-27 23:60:00", "2026-05-27 23:59:60",
      "0000-01-01 00:00:00",   // no year 0
      "26-05-27 14:30:00", "20260-05-27 14:30:00", "2026-005-27 14:30:00",
      "2026-05-27 14:30", "2026-05-2714:30:00", " 2026-05-27 14:30:00",
      "2026-05-27 14:30:00 ", "2026-05-27 14:30:00.5", "2026/05/27 14:30:00",
      "2026-05-27 14:30:000", "\u0662\u0660\u0662\u0666-05-27 14:30:00",
      "2026-05-27t14:30:00z",
  };
  const AlertNormalizer normalizer;
  for (const char* text : unchanged) {
    SCOPED_TRACE(text);
    EXPECT_EQ(normalizer._parse_timestamp(text), text);
  }
}

// A true is not taken as the number 1, which would have given a time one second into 1970.
TEST(ParseTimestamp, OtherKindsUseTheirWrittenForm) {
  expect_timestamps({
      {true, "true"},
      {JsonValue::array({1}), "[1]"},
  });
}

}  // namespace

#include <brackenvolde/alert_normalizer.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <fast_float/fast_float.h>

#include "alerts/alert_normalizer_internal.hpp"

namespace bv::alert_normalizer {
namespace {

namespace chrono = std::chrono;

// The calendar runs from 0001-01-01T00:00:00 to 9999-12-31T23:59:59.
constexpr std::int64_t MIN_SECONDS = -62135596800;
constexpr std::int64_t MAX_SECONDS = 253402300799;
// Counts above this are milliseconds.
constexpr double MILLISECONDS_THRESHOLD = 1000000000000.0;

// Length of the whitespace character at text[i], or 0. Whitespace is what \s means in the
// direction patterns: tab, line feed, vertical tab, form feed, carriage return and every
// Unicode space or separator (U+0020, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029,
// U+202F, U+205F, U+3000).
std::size_t space_length(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) {
    return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u;
  };
  const unsigned lead = byte(i);
  if (lead == ' ' || (lead >= '\t' && lead <= '\r')) return 1;
  if (lead == 0xC2 && byte(i + 1) == 0xA0) return 2;
  if (lead == 0xE1 && byte(i + 1) == 0x9A && byte(i + 2) == 0x80) return 3;
  if (lead == 0xE2 && byte(i + 1) == 0x80) {
    const unsigned last = byte(i + 2);
    if ((last >= 0x80 && last <= 0x8A) || last == 0xA8 || last == 0xA9 || last == 0xAF) return 3;
  }
  if (lead == 0xE2 && byte(i + 1) == 0x81 && byte(i + 2) == 0x9F) return 3;
  if (lead == 0xE3 && byte(i + 1) == 0x80 && byte(i + 2) == 0x80) return 3;
  return 0;
}

std::size_t skip_spaces(std::string_view text, std::size_t i) {
  while (const std::size_t length = space_length(text, i)) i += length;
  return i;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads a decimal number: an optional sign, digits with an optional fraction (".5" and
// "5." included), an optional exponent, whitespace around it. No "nan", "inf", hex or
// digit separators. A value too large for a double is infinity, one too small zero.
std::optional<double> read_decimal(std::string_view text) {
  std::size_t i = skip_spaces(text, 0);
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::size_t number_start = i;

  std::size_t digits = 0;
  for (; i < text.size() && is_digit(text[i]); ++i) ++digits;
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && is_digit(text[i]); ++i) ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t exponent_start = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    if (i == exponent_start) return std::nullopt;
  }
  const std::size_t number_end = i;
  if (skip_spaces(text, i) != text.size()) return std::nullopt;

  // fast_float rather than std::from_chars: libc++ has no floating-point from_chars before
  // macOS 26. It is the algorithm libstdc++'s from_chars uses, so the results are the same;
  // where from_chars reports a value out of range, it gives infinity or zero itself.
  double value = 0.0;
  const auto [end, error] =
      fast_float::from_chars(text.data() + number_start, text.data() + number_end, value);
  if (error != std::errc{} || end != text.data() + number_end) return std::nullopt;
  return negative ? -value : value;
}

// Half to even, independent of the floating-point rounding mode.
double round_half_even(double value) {
  const double rounded = std::round(value);  // halves away from zero
  if (std::fabs(rounded - value) == 0.5) return 2.0 * std::round(value / 2.0);
  return rounded;
}

void append_digits(std::string& out, std::int64_t value, int width) {
  char buf[8];
  for (int k = width - 1; k >= 0; --k, value /= 10) buf[k] = static_cast<char>('0' + value % 10);
  out.append(buf, static_cast<std::size_t>(width));
}

std::string iso_text(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour,
                     std::int64_t minute, std::int64_t second, std::int64_t micros) {
  std::string out;
  out.reserve(27);
  append_digits(out, year, 4);
  out += '-';
  append_digits(out, month, 2);
  out += '-';
  append_digits(out, day, 2);
  out += 'T';
  append_digits(out, hour, 2);
  out += ':';
  append_digits(out, minute, 2);
  out += ':';
  append_digits(out, second, 2);
  if (micros != 0) {
    out += '.';
    append_digits(out, micros, 6);
  }
  out += 'Z';
  return out;
}

// Epoch seconds to ISO 8601 UTC with microseconds; nullopt outside the years 1 to 9999.
std::optional<std::string> iso_from_epoch(double seconds) {
  // Far outside the calendar; also keeps the conversion to an integer defined.
  if (!std::isfinite(seconds) || seconds < -1e11 || seconds > 1e12) return std::nullopt;
  double whole = 0.0;
  const double fraction = std::modf(seconds, &whole);
  auto epoch_seconds = static_cast<std::int64_t>(whole);
  auto micros = static_cast<std::int64_t>(round_half_even(fraction * 1e6));
  if (micros >= 1000000) {
    ++epoch_seconds;
    micros -= 1000000;
  } else if (micros < 0) {
    --epoch_seconds;
    micros += 1000000;
  }
  if (epoch_seconds < MIN_SECONDS || epoch_seconds > MAX_SECONDS) return std::nullopt;

  const chrono::sys_seconds time{chrono::seconds{epoch_seconds}};
  const auto midnight = chrono::floor<chrono::days>(time);
  const chrono::year_month_day date{midnight};
  const chrono::hh_mm_ss clock{time - midnight};
  return iso_text(static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), clock.hours().count(),
                  clock.minutes().count(), clock.seconds().count(), micros);
}

// Reads exactly `min`..`max` ASCII digits at text[i].
bool read_field(std::string_view text, std::size_t& i, std::size_t min, std::size_t max,
                std::int64_t& value) {
  value = 0;
  std::size_t count = 0;
  while (count < max && i < text.size() && is_digit(text[i])) {
    value = value * 10 + (text[i++] - '0');
    ++count;
  }
  return count >= min;
}

bool expect(std::string_view text, std::size_t& i, char c) {
  if (i >= text.size() || text[i] != c) return false;
  ++i;
  return true;
}

// "YYYY-M-D H:M:S" (fields after the year of one or two digits, whitespace between date and
// time) as ISO 8601 UTC; nullopt for any other text or an impossible date or time.
std::optional<std::string> iso_from_date_time(std::string_view text) {
  std::size_t i = 0;
  std::int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!read_field(text, i, 4, 4, year) || !expect(text, i, '-') ||
      !read_field(text, i, 1, 2, month) || !expect(text, i, '-') ||
      !read_field(text, i, 1, 2, day)) {
    return std::nullopt;
  }
  const std::size_t time_start = skip_spaces(text, i);
  if (time_start == i) return std::nullopt;
  i = time_start;
  if (!read_field(text, i, 1, 2, hour) || !expect(text, i, ':') ||
      !read_field(text, i, 1, 2, minute) || !expect(text, i, ':') ||
      !read_field(text, i, 1, 2, second) || i != text.size()) {
    return std::nullopt;
  }
  const chrono::year_month_day date{chrono::year{static_cast<int>(year)},
                                    chrono::month{static_cast<unsigned>(month)},
                                    chrono::day{static_cast<unsigned>(day)}};
  if (year < 1 || !date.ok() || hour > 23 || minute > 59 || second > 59) {
    return std::nullopt;
  }
  return iso_text(year, month, day, hour, minute, second, 0);
}

std::optional<double> number_of(const JsonValue& value) {
  switch (value.type()) {
    case JsonValue::value_t::number_integer:
      return static_cast<double>(value.get_ref<const JsonValue::number_integer_t&>());
    case JsonValue::value_t::number_unsigned:
      return static_cast<double>(value.get_ref<const JsonValue::number_unsigned_t&>());
    case JsonValue::value_t::number_float:
      return value.get_ref<const JsonValue::number_float_t&>();
    case JsonValue::value_t::string:
      return read_decimal(value.get_ref<const JsonValue::string_t&>());
    default:
      return std::nullopt;
  }
}

}  // namespace

TimestampReading read_timestamp(const JsonValue& time_str) {
  if (!is_truthy(time_str)) return {nullptr, TimestampStep::not_truthy, std::nullopt};
  std::string text = value_text(time_str);
  // ISO-style values, with "Z" or an offset, and any other text holding these letters
  // pass unchanged. (find_first_of("TZ") calls memchr once per character.)
  if (std::any_of(text.begin(), text.end(), [](char c) { return c == 'T' || c == 'Z'; })) {
    return {std::move(text), TimestampStep::letter, std::nullopt};
  }
  const std::optional<double> number = number_of(time_str);
  if (number) {
    double seconds = *number;
    const bool milliseconds = seconds > MILLISECONDS_THRESHOLD;
    if (milliseconds) seconds /= 1000.0;
    if (std::optional<std::string> iso = iso_from_epoch(seconds)) {
      return {std::move(*iso),
              milliseconds ? TimestampStep::milliseconds : TimestampStep::seconds, number};
    }
  }
  if (std::optional<std::string> iso = iso_from_date_time(text)) {
    return {std::move(*iso), TimestampStep::date_time, number};
  }
  return {std::move(text), number ? TimestampStep::out_of_range : TimestampStep::unchanged,
          number};
}

JsonValue AlertNormalizer::_parse_timestamp(const JsonValue& time_str) const {
  return read_timestamp(time_str).value;
}

}  // namespace bv::alert_normalizer

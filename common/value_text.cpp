#include <brackenvolde/json_value.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

#include "common/json_text.hpp"

namespace bv {

bool is_truthy(const JsonValue& value) noexcept {
  switch (value.type()) {
    case JsonValue::value_t::null:
    case JsonValue::value_t::discarded:
      return false;
    case JsonValue::value_t::boolean:
      return value.get_ref<const JsonValue::boolean_t&>();
    case JsonValue::value_t::number_integer:
      return value.get_ref<const JsonValue::number_integer_t&>() != 0;
    case JsonValue::value_t::number_unsigned:
      return value.get_ref<const JsonValue::number_unsigned_t&>() != 0;
    case JsonValue::value_t::number_float:
      return value.get_ref<const JsonValue::number_float_t&>() != 0.0;
    case JsonValue::value_t::string:
      return !value.get_ref<const JsonValue::string_t&>().empty();
    case JsonValue::value_t::array:
    case JsonValue::value_t::object:
    case JsonValue::value_t::binary:
      return !value.empty();
  }
  return false;
}

namespace {

// Prices and most other doubles in a payload have a few decimals. For those, the shortest
// fixed form that reads back to the same double is found with integer arithmetic; to_chars
// gives the same text, at several times the cost.
constexpr int MAX_FEW_DECIMALS = 4;
constexpr double POWERS_OF_TEN[MAX_FEW_DECIMALS + 1] = {1.0, 10.0, 100.0, 1000.0, 10000.0};
// Below this, value * 10^d is within 2^-13 of its double, and a decimal that reads back to
// value within 2^-11 of value * 10^d: the nearest integer is the only candidate.
constexpr double FEW_DECIMALS_LIMIT = 1099511627776.0 / 10000.0;  // 2^40 / 10^4

// The text, or "" when value has more decimals (or is zero, or too large).
std::string few_decimals_text(double value) {
  const double magnitude = std::fabs(value);
  if (!(magnitude > 0.0 && magnitude < FEW_DECIMALS_LIMIT)) return {};
  for (int decimals = 0; decimals <= MAX_FEW_DECIMALS; ++decimals) {
    const double power = POWERS_OF_TEN[decimals];
    const auto digits = static_cast<std::uint64_t>(std::round(magnitude * power));
    // Both operands are exact, so the quotient is what reading the decimal text gives.
    if (static_cast<double>(digits) / power != magnitude) continue;
    const auto unit = static_cast<std::uint64_t>(power);
    char buf[32];
    char* end = buf;
    if (value < 0) *end++ = '-';
    end = std::to_chars(end, buf + sizeof buf, digits / unit).ptr;
    *end++ = '.';
    if (decimals == 0) {
      *end++ = '0';
    } else {
      // The fraction's digits, with their leading zeros.
      char fraction[MAX_FEW_DECIMALS];
      std::uint64_t rest = digits % unit;
      for (int k = decimals - 1; k >= 0; --k, rest /= 10) {
        fraction[k] = static_cast<char>('0' + rest % 10);
      }
      end = std::copy(fraction, fraction + decimals, end);
    }
    return std::string(buf, end);
  }
  return {};
}

}  // namespace

std::string double_text(double value) {
  if (std::string text = few_decimals_text(value); !text.empty()) return text;
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";

  char buf[64];
  const double magnitude = std::fabs(value);
  const bool plain = magnitude == 0.0 || (magnitude >= 1e-4 && magnitude < 1e16);
  // to_chars without a precision gives the shortest digits that round-trip; in
  // scientific form it already writes a signed exponent of at least two digits.
  const auto format = plain ? std::chars_format::fixed : std::chars_format::scientific;
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, format);
  if (ec != std::errc{}) return "nan";  // cannot happen with a 64-byte buffer
  std::string text(buf, end);
  if (plain && text.find('.') == std::string::npos) text += ".0";
  return text;
}

std::string value_text(const JsonValue& value) {
  switch (value.type()) {
    case JsonValue::value_t::string:
      return value.get_ref<const JsonValue::string_t&>();
    case JsonValue::value_t::number_integer:
      return std::to_string(value.get_ref<const JsonValue::number_integer_t&>());
    case JsonValue::value_t::number_unsigned:
      return std::to_string(value.get_ref<const JsonValue::number_unsigned_t&>());
    case JsonValue::value_t::number_float:
      return double_text(value.get_ref<const JsonValue::number_float_t&>());
    default:
      return to_json_text(value, JsonStyle::spaced);
  }
}

}  // namespace bv

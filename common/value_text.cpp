#include "common/json_value.hpp"

#include <charconv>
#include <cmath>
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

std::string double_text(double value) {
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

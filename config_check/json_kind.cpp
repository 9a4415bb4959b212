/*
 * Words a JSON value for messages according to its stored type. described adds the value to
 * kind_name's words, and both it and in_quotes write through to_json_text, so quotes and line
 * breaks inside a text come out escaped. truth_note takes on or off from is_truthy and words the
 * reason separately, so its cases must stay in step with that rule.
 */
#include "config_check/json_kind.hpp"

#include "common/json_text.hpp"

namespace bv::config_check {

// config_warnings compares these words to decide whether two values are of one kind, so kinds that
// share a wording count as equal there.
const char* kind_name(const JsonValue& value) {
  switch (value.type()) {
    case JsonValue::value_t::null: return "null";
    case JsonValue::value_t::boolean: return "a boolean";
    case JsonValue::value_t::number_integer:
    case JsonValue::value_t::number_unsigned:
    case JsonValue::value_t::number_float: return "a number";
    case JsonValue::value_t::string: return "a string";
    case JsonValue::value_t::array: return "an array";
    case JsonValue::value_t::object: return "an object";
    default: return "binary data";
  }
}

std::string described(const JsonValue& value) {
  std::string text = kind_name(value);
  // Arrays and objects could run to any length, and null would only be said twice.
  if (!value.is_structured() && !value.is_null()) {
    text += " (" + to_json_text(value, JsonStyle::compact) + ")";
  }
  return text;
}

std::string truth_note(const JsonValue& value) {
  const char* state = is_truthy(value) ? "on" : "off";
  std::string what;
  switch (value.type()) {
    case JsonValue::value_t::null: what = "null"; break;
    case JsonValue::value_t::boolean: what = value.get<bool>() ? "true" : "false"; break;
    case JsonValue::value_t::number_integer:
    case JsonValue::value_t::number_unsigned:
    case JsonValue::value_t::number_float:
      // Asking is_truthy again, rather than comparing each number type with zero, keeps the
      // wording from contradicting the state.
      what = is_truthy(value) ? "a number other than zero" : "zero";
      break;
    case JsonValue::value_t::string:
      // Only the length counts here, so "false" and " " are both non-empty strings.
      what = value.get_ref<const std::string&>().empty() ? "an empty string" : "a non-empty string";
      break;
    case JsonValue::value_t::array: what = value.empty() ? "an empty array" : "a non-empty array"; break;
    case JsonValue::value_t::object: what = value.empty() ? "an empty object" : "a non-empty object"; break;
    default: what = "binary data"; break;
  }
  return what + " counts as " + state;
}

std::string in_quotes(const std::string& text) { return to_json_text(JsonValue(text), JsonStyle::compact); }

}  // namespace bv::config_check

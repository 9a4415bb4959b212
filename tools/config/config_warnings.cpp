/*
 * Compares a parsed configuration file with the tree of defaults and words each unknown key or
 * mismatched type as one line. config_warnings starts a recursive walk at the root, and all levels
 * append to the same vector, so a section's findings appear where the walk meets that section. For
 * an unknown key the walk asks closest_key for the sibling with the smallest edit_distance.
 * Nothing here throws on a finding or changes the file's data.
 */
#include "tools/config/config_warnings.hpp"

#include <algorithm>
#include <cctype>
#include <numeric>

#include "common/json_text.hpp"
#include "config/config_loader.hpp"

namespace bv::config_tool {
namespace {

// The JSON type as a reader names it; integers and doubles are both "a number".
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

// Written as JSON text, so quotes and control characters in a key come out escaped.
std::string quoted(const std::string& key) { return to_json_text(JsonValue(key), JsonStyle::compact); }

// Scalars are shown with their value; arrays and objects by their type alone.
std::string described(const JsonValue& value) {
  std::string text = kind_name(value);
  if (!value.is_structured() && !value.is_null()) {
    text += " (" + to_json_text(value, JsonStyle::compact) + ")";
  }
  return text;
}

// Compared without surrounding spaces and case, the common slips in a hand-edited file.
std::string normalized(std::string_view key) {
  // The cast matters: isspace is undefined for a negative char, which a UTF-8 byte can be.
  const auto not_space = [](char c) { return !std::isspace(static_cast<unsigned char>(c)); };
  const auto begin = std::find_if(key.begin(), key.end(), not_space);
  const auto end = std::find_if(key.rbegin(), key.rend(), not_space).base();
  // For a key of spaces alone, begin is the end of the key and end is its start; the test then
  // gives an empty text instead of a reversed range.
  std::string text(begin, begin < end ? end : begin);
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Only keys of the same section are candidates. There is no distance limit, so even a remote name
// is suggested; a tie keeps the earlier key, and an empty section gives an empty string.
std::string closest_key(const std::string& key, const JsonValue& known) {
  const std::string wanted = normalized(key);
  std::string best;
  std::size_t best_distance = 0;
  for (const auto& [name, value] : known.items()) {
    const std::size_t distance = edit_distance(wanted, name);
    if (best.empty() || distance < best_distance) {
      best = name;
      best_distance = distance;
    }
  }
  return best;
}

void walk(const JsonValue& file, const JsonValue& defaults, const std::string& where,
          std::vector<std::string>& warnings) {
  for (const auto& [key, value] : file.items()) {
    const std::string path = where.empty() ? key : where + "." + key;
    const auto known = defaults.find(key);
    if (known == defaults.end()) {
      std::string line = "unknown key " + quoted(key) + (where.empty() ? " at the top level" : " in " + where);
      const std::string suggestion = closest_key(key, defaults);
      if (!suggestion.empty()) line += "; did you mean " + quoted(suggestion) + "?";
      warnings.push_back(std::move(line));
      continue;
    }
    // A null default says nothing about the expected type, so the value is accepted and not
    // descended into.
    if (known->is_null()) continue;
    // The string_view makes this compare characters, not pointers. Past this check both sides have
    // the same kind, so an object is walked against an object.
    if (std::string_view(kind_name(value)) != kind_name(*known)) {
      warnings.push_back(path + " is " + described(value) + " but its default is " + described(*known));
      continue;
    }
    // Account objects live in an array and are never walked: they may carry any keys.
    if (value.is_object()) walk(value, *known, path, warnings);
  }
}

}  // namespace

// Keeps one row of the distance table: after pass i, row[j] is the distance from the first i
// characters of a to the first j of b. For "prt" and "port" the result is 1.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  std::iota(row.begin(), row.end(), std::size_t{0});
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // Holds the previous pass's row[j - 1], which the inner loop has already overwritten when it
    // needs it.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::vector<std::string> config_warnings(const JsonValue& file_data) {
  std::vector<std::string> warnings;
  if (file_data.is_object()) walk(file_data, config_loader::DEFAULTS, "", warnings);
  return warnings;
}

}  // namespace bv::config_tool

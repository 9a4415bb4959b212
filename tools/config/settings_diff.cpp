#include "tools/config/settings_diff.hpp"

#include "common/json_text.hpp"

namespace bv::config_tool {
namespace {

// In JSON, so that the text "false" is not taken for the boolean.
std::string shown(const JsonValue& value) { return to_json_text(value, JsonStyle::spaced); }

// Trees are nested at most MAX_JSON_DEPTH deep, as the reader refuses deeper ones.
void compare(const JsonValue& loaded, const JsonValue& defaults, const std::string& where,
             std::vector<std::string>& lines) {
  for (const auto& [key, value] : loaded.items()) {
    const std::string path = where.empty() ? key : where + "." + key;
    const auto known = defaults.find(key);
    if (known == defaults.end()) {
      lines.push_back(path + ": " + shown(value) + " (unknown key)");
    } else if (value.is_object() && known->is_object()) {
      compare(value, *known, path, lines);
    } else if (value != *known) {
      lines.push_back(path + ": " + shown(value) + " (default: " + shown(*known) + ")");
    }
  }
}

}  // namespace

std::vector<std::string> settings_diff(const JsonValue& loaded, const JsonValue& defaults) {
  std::vector<std::string> lines;
  if (loaded.is_object() && defaults.is_object()) compare(loaded, defaults, "", lines);
  return lines;
}

}  // namespace bv::config_tool

// Home expansion of the settings that name files: keys ending in "_file" or "_path", or
// holding "file" in any case. Strings directly inside arrays are data, never paths.
#include <brackenvolde/config_loader.hpp>

#include <algorithm>
#include <cctype>
#include <string_view>

#include "common/home_path.hpp"
#include "common/json_depth.hpp"
#include "config/loader_steps.hpp"

namespace bv::config_loader {
namespace {

bool names_a_path(std::string_view key) {
  if (key.ends_with("_file") || key.ends_with("_path")) return true;
  const auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
  constexpr std::string_view needle = "file";
  return std::search(key.begin(), key.end(), needle.begin(), needle.end(),
                     [&](char a, char b) { return lower(a) == b; }) != key.end();
}

}  // namespace

namespace detail {

void expand_paths_in_place(JsonValue& data) {
  for (auto& [key, value] : data.items()) {
    if (value.is_object()) {
      expand_paths_in_place(value);
    } else if (value.is_array()) {
      for (JsonValue& element : value) {
        if (element.is_object()) expand_paths_in_place(element);
      }
    } else if (value.is_string() && names_a_path(key)) {
      const auto& text = value.get_ref<const std::string&>();
      if (!text.empty() && text[0] == '~') value = expand_home(text);
    }
  }
}

}  // namespace detail

JsonValue _expand_paths(const JsonValue& data) {
  check_json_depth(data);
  if (!data.is_object()) {
    throw ConfigTypeError(detail::type_mismatch("configuration", "an object", data));
  }
  JsonValue result = data;
  detail::expand_paths_in_place(result);
  return result;
}

}  // namespace bv::config_loader

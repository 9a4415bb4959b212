// unset and remove: a key taken out of the user's file, so that the bot reads its default
// again, or an element out of a list; saved only when the result loads.
#include "tools/config/commands.hpp"

#include "config_check/key_path.hpp"
#include "tools/config/file_change.hpp"
#include "tools/config/setting_edit.hpp"

namespace bv::config_tool {

int run_unset(const std::string& key_path, const Target& target, std::ostream& out) {
  const KeyPath path = parse_key_path(key_path);
  return change_file(
      target, [&](const JsonValue& before) { return FileChange{path, without_setting(before, path)}; }, out);
}

int run_remove(const std::string& key_path, std::size_t index, const Target& target, std::ostream& out) {
  const KeyPath path = parse_key_path(key_path);
  KeyPath element = path;
  element.push_back(std::to_string(index));
  return change_file(
      target,
      [&](const JsonValue& before) { return FileChange{element, without_element(before, path, index), true}; },
      out);
}

}  // namespace bv::config_tool

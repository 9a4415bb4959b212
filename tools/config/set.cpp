// set and add: one setting changed in the user's file, or one element added to a list,
// saved only when the result loads.
#include "tools/config/commands.hpp"

#include <string>

#include <brackenvolde/config_loader.hpp>
#include "config_check/error_line.hpp"
#include "config_check/key_path.hpp"
#include "tools/config/file_change.hpp"
#include "tools/config/setting_edit.hpp"

namespace bv::config_tool {
namespace {

namespace cl = config_loader;

// The path set changes: KEY.PATH itself, or for add the element one past the end of the
// list there (the file's list, else the default one, which the file's would replace).
using PathInFile = KeyPath (*)(const KeyPath& path, const JsonValue& file_data);

KeyPath as_named(const KeyPath& path, const JsonValue&) { return path; }

KeyPath next_element(const KeyPath& path, const JsonValue& file_data) {
  const JsonValue* list = find_setting(file_data, path);
  if (list == nullptr) list = find_setting(cl::DEFAULTS, path);
  if (list == nullptr || !list->is_array()) {
    throw ToolError("error: " + key_path_text(path) + " is not a list; add appends to a list such as "
                    "brokers.projectx.accounts, and set changes any other setting");
  }
  KeyPath element = path;
  element.push_back(std::to_string(list->size()));
  return element;
}

int change_setting(const std::string& key_path, PathInFile path_in_file, const std::string& value, bool force,
                   const Target& target, std::ostream& out) {
  const KeyPath named = parse_key_path(key_path);
  return change_file(
      target,
      [&](const JsonValue& before) {
        const KeyPath path = path_in_file(named, before);
        return FileChange{path, with_setting(before, path, value_from_argument(value), force)};
      },
      out);
}

}  // namespace

int run_set(const std::string& key_path, const std::string& value, bool force, const Target& target,
            std::ostream& out) {
  return change_setting(key_path, as_named, value, force, target, out);
}

int run_add(const std::string& key_path, const std::string& value, bool force, const Target& target,
            std::ostream& out) {
  return change_setting(key_path, next_element, value, force, target, out);
}

}  // namespace bv::config_tool

// set and add: one setting changed in the user's file, or one element added to a list,
// saved only when the result loads.
#include "tools/config/commands.hpp"

#include <filesystem>
#include <iostream>
#include <optional>
#include <ostream>
#include <system_error>

#include "common/error_words.hpp"
#include "common/json_reader.hpp"
#include "common/json_text.hpp"
#include <brackenvolde/config_loader.hpp>
#include "config_check/config_diagnosis.hpp"
#include "config_check/config_file.hpp"
#include "config_check/error_line.hpp"
#include "config_check/key_path.hpp"
#include "tools/config/setting_edit.hpp"

namespace bv::config_tool {
namespace {

namespace cl = config_loader;

// The library loads the new text exactly as the bot will (merging the defaults over it and
// validating the result), from memory: a scratch file would be left behind, empty, by a
// set that is killed.
void load_as_the_bot_would(const std::string& text) { (void)cl::load_parsed_config(parse_json(text)); }

// The server reads the file at the start of every run, so its restart applies a change.
// The port is the exception: the launcher reads it once, at its own start, and hands it to
// every run.
bool changes_launch_port(const JsonValue& before, const JsonValue& after) {
  const config_check::KeyPath port = {"server", "port"};
  const JsonValue* old_port = config_check::find_setting(before, port);
  const JsonValue* new_port = config_check::find_setting(after, port);
  if (old_port == nullptr || new_port == nullptr) return old_port != new_port;
  return *old_port != *new_port;
}

void report_saved(const std::string& path, bool port_changed, std::ostream& out) {
  for (const std::string& warning : config_check::diagnose_config_file(path).warnings) {
    out << "warning: " << warning << "\n";
  }
  if (port_changed) {
    out << "note: server.port takes effect when the launcher starts again; if it is running, "
           "stop it with `brackenvolde --stop` and start it again\n";
  }
}

constexpr int LOCK_NOTICE_AFTER = 3;    // seconds
constexpr int LOCK_GIVE_UP_AFTER = 30;  // seconds

// Waits for the file's lock: saves hold it for milliseconds, so a longer wait means
// another program is stuck or holding it on purpose; say so, and give up after a while.
std::optional<cl::ConfigFileLock> lock_file(const std::string& path, std::ostream& err) {
  using std::chrono::seconds;
  try {
    return std::optional<cl::ConfigFileLock>(std::in_place, path, seconds(LOCK_NOTICE_AFTER));
  } catch (const cl::ConfigLockTimeout& busy) {
    err << path << ": waiting: " << busy.what() << " (giving up after " << LOCK_GIVE_UP_AFTER << " s)"
        << std::endl;
  }
  try {
    return std::optional<cl::ConfigFileLock>(std::in_place, path, seconds(LOCK_GIVE_UP_AFTER - LOCK_NOTICE_AFTER));
  } catch (const cl::ConfigLockTimeout& busy) {
    throw config_check::ToolError(config_check::file_error(path, std::string("cannot change: ") + busy.what()));
  }
}

}  // namespace

namespace {

// The setting as the bot reads it, the defaults filling in what the file leaves out.
std::string effective_text(const JsonValue& file_data, const config_check::KeyPath& path) {
  const JsonValue merged = file_data.is_object() ? cl::_deep_merge(cl::DEFAULTS, file_data) : cl::DEFAULTS;
  const JsonValue* value = config_check::find_setting(merged, path);
  return value == nullptr ? "(not set)" : to_json_text(*value, JsonStyle::spaced);
}

// The path set changes: KEY.PATH itself, or for add the element one past the end of the
// list there (the file's list, else the default one, which the file's would replace).
using PathInFile = config_check::KeyPath (*)(const config_check::KeyPath& path, const JsonValue& file_data);

config_check::KeyPath as_named(const config_check::KeyPath& path, const JsonValue&) { return path; }

config_check::KeyPath next_element(const config_check::KeyPath& path, const JsonValue& file_data) {
  const JsonValue* list = config_check::find_setting(file_data, path);
  if (list == nullptr) list = config_check::find_setting(cl::DEFAULTS, path);
  if (list == nullptr || !list->is_array()) {
    throw config_check::ToolError("error: " + config_check::key_path_text(path) +
                                  " is not a list; add appends to a list such as "
                                  "brokers.projectx.accounts, and set changes any other setting");
  }
  config_check::KeyPath element = path;
  element.push_back(std::to_string(list->size()));
  return element;
}

int change_setting(const std::string& key_path, PathInFile path_in_file, const std::string& value, bool force,
                   const Target& target, std::ostream& out) {
  const config_check::KeyPath named = config_check::parse_key_path(key_path);
  // A path that is no configuration file (a folder, a device) is refused before a lock
  // file is made beside it.
  (void)config_check::read_user_file(target.path, /*missing_ok=*/true);
  // From the read to the save, so that a set running beside this one cannot save in
  // between and have its change dropped by this one's.
  const std::optional<cl::ConfigFileLock> lock = lock_file(target.path, std::cerr);
  const config_check::UserFile file = config_check::read_user_file(target.path, /*missing_ok=*/true);
  if (file.exists && !file.data.is_object()) {
    throw config_check::ToolError(config_check::file_error(
        target.path, std::string("the top level must be an object, not ") + file.data.type_name()));
  }
  const JsonValue before = file.exists ? file.data : JsonValue::object();
  const config_check::KeyPath path = path_in_file(named, before);
  const JsonValue changed = with_setting(before, path, value_from_argument(value), force);
  try {
    load_as_the_bot_would(to_json_text(changed));
  } catch (const cl::ValidationError& error) {
    // The trim message names no key: say which four settings it added up.
    std::string text = error.what();
    for (const std::string& note : config_check::trim_notes(changed)) text += "\n" + note;
    throw config_check::ToolError(text);
  }
  try {
    cl::save_config(cl::ConfigNode(changed), target.path);
  } catch (const std::system_error& error) {
    throw config_check::ToolError(config_check::file_error(target.path, "cannot save: " + plain_words(error)));
  }
  out << config_check::key_path_text(path) << ": " << effective_text(before, path) << " → "
      << effective_text(changed, path) << "\n";
  report_saved(target.path, changes_launch_port(file.data, changed), out);
  return 0;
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

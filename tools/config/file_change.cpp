#include "tools/config/file_change.hpp"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>

#include "common/error_words.hpp"
#include "common/json_reader.hpp"
#include "common/json_text.hpp"
#include "config/config_internal.hpp"
#include <brackenvolde/config_loader.hpp>
#include "config_check/config_diagnosis.hpp"
#include "config_check/config_file.hpp"
#include "config_check/error_line.hpp"

namespace bv::config_tool {
namespace {

namespace cl = config_loader;
namespace fs = std::filesystem;

constexpr int DEFAULT_PORT = 5555;

// The library loads the new text exactly as the bot will (merging the defaults over it and
// validating the result), from memory: a scratch file would be left behind, empty, by a
// set that is killed.
cl::ConfigNode load_as_the_bot_would(const std::string& text) { return cl::load_parsed_config(parse_json(text)); }

// The server reads the file at the start of every run, so its restart applies a change.
// The port is the exception: the launcher reads it once, at its own start, and hands it to
// every run.
bool changes_launch_port(const JsonValue& before, const JsonValue& after) {
  const KeyPath port = {"server", "port"};
  const JsonValue* old_port = find_setting(before, port);
  const JsonValue* new_port = find_setting(after, port);
  if (old_port == nullptr || new_port == nullptr) return old_port != new_port;
  return *old_port != *new_port;
}

// The port the launcher serves on with this configuration, when no --port overrides it:
// server.port when it is a whole number from 1 to 65535, else the default.
int launch_port(const cl::ConfigNode& loaded) {
  const JsonValue* port = find_setting(loaded._data(), {"server", "port"});
  if (port == nullptr || !port->is_number()) return DEFAULT_PORT;
  const double number = port->get<double>();
  if (number != std::floor(number) || number < 1 || number > 65535) return DEFAULT_PORT;
  return static_cast<int>(number);
}

// The file the running bot reads: the default path, however it was named.
bool is_the_bots_file(const Target& target) {
  if (!target.named) return true;
  std::error_code ignored;
  const fs::path named = fs::weakly_canonical(target.path, ignored);
  return !named.empty() && named == fs::weakly_canonical(cl::DEFAULT_CONFIG_PATH.str(), ignored);
}

// Check's warnings for the saved file, then one line on when the change applies: the port
// when the launcher starts again, every other setting when the server restarts.
void report_saved(const Target& target, bool port_changed, int port, std::ostream& out) {
  for (const std::string& warning : diagnose_config_file(target.path).warnings) out << "warning: " << warning << "\n";
  if (port_changed) {
    out << "note: server.port takes effect when the launcher starts again; if it is running, "
           "stop it with `brackenvolde --stop` and start it again\n";
  } else if (is_the_bots_file(target)) {
    out << "note: the bot reads the file when its server restarts; if it is running, restart it with "
           "`curl -X POST http://localhost:" << port << "/restart`\n";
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
    throw ToolError(file_error(path, std::string("cannot change: ") + busy.what()));
  }
}

// The setting as the bot reads it, the defaults filling in what the file leaves out.
std::string effective_text(const JsonValue& file_data, const KeyPath& path) {
  const JsonValue merged = file_data.is_object() ? cl::_deep_merge(cl::DEFAULTS, file_data) : cl::DEFAULTS;
  const JsonValue* value = find_setting(merged, path);
  return value == nullptr ? "(not set)" : to_json_text(*value, JsonStyle::spaced);
}

}  // namespace

int change_file(const Target& target, const MakeChange& make, std::ostream& out) {
  // A path that is no configuration file (a folder, a device) is refused before a lock
  // file is made beside it.
  (void)read_user_file(target.path, /*missing_ok=*/true);
  // From the read to the save, so that a change running beside this one cannot save in
  // between and have its change dropped by this one's.
  const std::optional<cl::ConfigFileLock> lock = lock_file(target.path, std::cerr);
  const UserFile file = read_user_file(target.path, /*missing_ok=*/true);
  if (file.exists && !file.data.is_object()) {
    throw ToolError(file_error(target.path, std::string("the top level must be an object, not ") + file.data.type_name()));
  }
  const JsonValue before = file.exists ? file.data : JsonValue::object();
  const FileChange change = make(before);
  std::optional<cl::ConfigNode> loaded;
  try {
    loaded.emplace(load_as_the_bot_would(to_json_text(change.file_data)));
  } catch (const cl::ValidationError& error) {
    // The trim message names no key: say which four settings it added up.
    std::string text = error.what();
    for (const std::string& note : trim_notes(change.file_data)) text += "\n" + note;
    throw ToolError(text);
  }
  try {
    cl::save_config(cl::ConfigNode(change.file_data), target.path);
  } catch (const std::system_error& error) {
    throw ToolError(file_error(target.path, "cannot save: " + plain_words(error)));
  }
  out << key_path_text(change.path) << ": " << effective_text(before, change.path) << " → "
      << (change.removed ? "(removed)" : effective_text(change.file_data, change.path)) << "\n";
  report_saved(target, changes_launch_port(file.data, change.file_data), launch_port(*loaded), out);
  return 0;
}

}  // namespace bv::config_tool

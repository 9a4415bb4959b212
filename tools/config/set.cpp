// set: one setting changed in the user's file, saved only when the result loads.
#include "tools/config/commands.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <iostream>
#include <optional>
#include <ostream>
#include <system_error>

#include "common/error_words.hpp"
#include "common/json_text.hpp"
#include "common/write_all.hpp"
#include <brackenvolde/config_loader.hpp>
#include "config_check/config_diagnosis.hpp"
#include "config_check/config_file.hpp"
#include "config_check/error_line.hpp"
#include "config_check/key_path.hpp"
#include "tools/config/setting_edit.hpp"

namespace bv::config_tool {
namespace {

namespace cl = config_loader;

// A private file holding text, removed when this goes out of scope.
class ScratchFile {
 public:
  explicit ScratchFile(const std::string& text) {
    name_ = (std::filesystem::temp_directory_path() / "brackenvolde-config-XXXXXX").string();
    const int fd = ::mkostemp(name_.data(), O_CLOEXEC);
    if (fd < 0) fail(errno);
    if (write_all(fd, text) < text.size()) {
      const int error = errno;
      ::close(fd);
      ::unlink(name_.c_str());
      fail(error);
    }
    if (::close(fd) != 0) {
      const int error = errno;
      ::unlink(name_.c_str());
      fail(error);
    }
  }
  ~ScratchFile() { ::unlink(name_.c_str()); }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  const std::string& name() const { return name_; }

 private:
  [[noreturn]] static void fail(int error) {
    throw ToolError("error: cannot check the new configuration: " + plain_words(std::system_error(error, std::generic_category())));
  }

  std::string name_;
};

// The library loads the new text exactly as the bot will (merging the defaults over it and
// validating the result); load_config takes a path, so the text goes through a scratch
// file first.
void load_as_the_bot_would(const std::string& text) {
  const ScratchFile scratch(text);
  (void)cl::load_config(scratch.name());
}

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

void report_saved(const std::string& path, bool port_changed, std::ostream& out) {
  for (const std::string& warning : diagnose_config_file(path).warnings) out << "warning: " << warning << "\n";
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
    throw ToolError(file_error(path, std::string("cannot change: ") + busy.what()));
  }
}

}  // namespace

int run_set(const std::string& key_path, const std::string& value, bool force, const Target& target,
            std::ostream& out) {
  const KeyPath path = parse_key_path(key_path);
  // A path that is no configuration file (a folder, a device) is refused before a lock
  // file is made beside it.
  (void)read_user_file(target.path, /*missing_ok=*/true);
  // From the read to the save, so that a set running beside this one cannot save in
  // between and have its change dropped by this one's.
  const std::optional<cl::ConfigFileLock> lock = lock_file(target.path, std::cerr);
  const UserFile file = read_user_file(target.path, /*missing_ok=*/true);
  if (file.exists && !file.data.is_object()) {
    throw ToolError(file_error(target.path, std::string("the top level must be an object, not ") + file.data.type_name()));
  }
  const JsonValue changed =
      with_setting(file.exists ? file.data : JsonValue::object(), path, value_from_argument(value), force);
  load_as_the_bot_would(to_json_text(changed));
  try {
    cl::save_config(cl::ConfigNode(changed), target.path);
  } catch (const std::system_error& error) {
    throw ToolError(file_error(target.path, "cannot save: " + plain_words(error)));
  }
  report_saved(target.path, changes_launch_port(file.data, changed), out);
  return 0;
}

}  // namespace bv::config_tool

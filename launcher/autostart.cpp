#include "launcher/autostart.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "common/file_text.hpp"
#include "common/write_all.hpp"
#include "launcher/console.hpp"

namespace bv::launcher {
namespace {

namespace fs = std::filesystem;

// An entry is a few hundred bytes; a larger file is some other entry, whatever it holds.
constexpr std::size_t MAX_ENTRY_BYTES = 64 * 1024;

enum class Found { nothing, this_entry, other_entry };

// What lies at the entry's file: anything but a regular file holding exactly the entry's
// text is some other entry. Throws std::system_error when it cannot be read.
Found find_entry(const AutostartEntry& entry) {
  try {
    return read_file_text(entry.file.string(), MAX_ENTRY_BYTES) == entry.text ? Found::this_entry : Found::other_entry;
  } catch (const RefusedFileError&) {
    return Found::other_entry;
  } catch (const std::system_error& error) {
    if (error.code() == std::errc::no_such_file_or_directory || error.code() == std::errc::not_a_directory) {
      return Found::nothing;
    }
    throw;
  }
}

// Written beside the file and renamed over it, so a session never reads half an entry.
void write_entry(const AutostartEntry& entry) {
  std::error_code error;
  fs::create_directories(entry.file.parent_path(), error);
  if (error) throw std::system_error(error, "cannot create " + entry.file.parent_path().string());
  const fs::path temporary = entry.file.string() + ".tmp";
  // Whatever sits at the temporary name (a link, a pipe, a leftover) goes first, and the
  // file is made fresh: a link is never written through, a pipe never waited on.
  ::unlink(temporary.c_str());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
                        0644);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot write " + entry.file.string());
  const bool written = write_all(fd, entry.text) == entry.text.size();
  const int write_error = errno;
  if (::close(fd) != 0 || !written || ::rename(temporary.c_str(), entry.file.c_str()) != 0) {
    const int rename_error = written ? errno : write_error;
    ::unlink(temporary.c_str());
    throw std::system_error(rename_error, std::generic_category(), "cannot write " + entry.file.string());
  }
}

int turn_on(const AutostartEntry& entry, const std::vector<std::string>& command) {
  if (find_entry(entry) == Found::this_entry) {
    print_line("✅ Autostart is already on: " + entry.file.string());
    return 0;
  }
  write_entry(entry);
  print_line("✅ Autostart on: " + entry.file.string() + " starts " + command_text(command) + " at login");
  return 0;
}

int turn_off(const AutostartEntry& entry) {
  if (::unlink(entry.file.c_str()) != 0) {
    if (errno != ENOENT) throw std::system_error(errno, std::generic_category(), "cannot remove " + entry.file.string());
    print_line("✅ Autostart is already off: no " + entry.file.string());
    return 0;
  }
  print_line("✅ Autostart off: removed " + entry.file.string());
  return 0;
}

int report(const AutostartEntry& entry, const std::vector<std::string>& command) {
  const Found found = find_entry(entry);
  if (found == Found::nothing) {
    print_line("⚠️ Autostart is off: no " + entry.file.string());
    return 1;
  }
  if (found == Found::this_entry) {
    print_line("✅ Autostart is on: " + entry.file.string() + " starts " + command_text(command) + " at login");
  } else {
    // Written by another build or by hand: it starts something, but not this launcher.
    print_line("⚠️ Autostart is on, but " + entry.file.string() +
               " differs from this launcher's entry; --autostart on rewrites it");
  }
  return 0;
}

}  // namespace

std::optional<AutostartAction> parse_autostart_action(std::string_view word) {
  if (word == "on") return AutostartAction::on;
  if (word == "off") return AutostartAction::off;
  if (word == "status") return AutostartAction::status;
  return std::nullopt;
}

std::string command_text(const std::vector<std::string>& command) {
  std::string text;
  for (const std::string& word : command) {
    if (!text.empty()) text += ' ';
    text += word.find_first_of(" \t'\"") == std::string::npos && !word.empty() ? word : "\"" + word + "\"";
  }
  return text;
}

int run_autostart(AutostartAction action, const std::vector<std::string>& command) {
  const AutostartEntry entry = autostart_entry(command);
  try {
    switch (action) {
      case AutostartAction::on: return turn_on(entry, command);
      case AutostartAction::off: return turn_off(entry);
      case AutostartAction::status: return report(entry, command);
    }
  } catch (const std::system_error& error) {
    const char* what = action == AutostartAction::on ? "turn autostart on" : action == AutostartAction::off ? "turn autostart off" : "tell whether autostart is on";
    print_error_line(std::string("❌ Cannot ") + what + ": " + error.what());
  }
  return 1;
}

}  // namespace bv::launcher

// launcher/autostart.hpp — `brackenvolde --autostart on|off|status`: the entry that starts
// the launcher (with --no-browser) when the user logs in, an XDG autostart entry on Linux
// and a LaunchAgent on macOS. One line says what was done. Not thread-safe (reads HOME).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bv::launcher {

enum class AutostartAction { on, off, status };

// "on", "off" or "status"; nothing for any other word.
std::optional<AutostartAction> parse_autostart_action(std::string_view word);

// Writes, removes or reports the entry that runs command (the launcher's absolute path,
// then its arguments) at login. Returns the exit status: 0 when done, or for status when
// the entry exists; 1 for status when it does not, or when a file cannot be written or
// removed (the reason on standard error).
int run_autostart(AutostartAction action, const std::vector<std::string>& command);

// The file and its text for this platform (autostart_entry_linux.cpp, _macos.cpp).
struct AutostartEntry {
  std::filesystem::path file;
  std::string text;
};
AutostartEntry autostart_entry(const std::vector<std::string>& command);

// command as a shell would read it back, for messages: words with spaces quoted.
std::string command_text(const std::vector<std::string>& command);

}  // namespace bv::launcher

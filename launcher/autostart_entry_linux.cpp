// An XDG autostart desktop entry, which desktop sessions read at login.
#include "launcher/autostart.hpp"

#include <cstdlib>

#include "common/home_path.hpp"

namespace bv::launcher {
namespace {

// One argument of an Exec key: quoted when it holds a reserved character, with "%" doubled
// for the field codes, then escaped once more as a desktop-entry string value.
std::string exec_argument(const std::string& word) {
  const bool quoted = word.empty() || word.find_first_of(" \t\n\"'\\><~|&;$*?#()`") != std::string::npos;
  std::string argument;
  for (const char c : word) {
    if (c == '%') argument += '%';
    if (quoted && (c == '"' || c == '`' || c == '$' || c == '\\')) argument += '\\';
    argument += c;
  }
  if (quoted) argument = '"' + argument + '"';
  std::string value;
  for (const char c : argument) {
    if (c == '\\') value += "\\\\";
    else if (c == '\n') value += "\\n";
    else value += c;
  }
  return value;
}

// The folder the desktop session reads: $XDG_CONFIG_HOME/autostart when that is an
// absolute path, else ~/.config/autostart.
std::filesystem::path autostart_dir() {
  const char* config_home = std::getenv("XDG_CONFIG_HOME");
  if (config_home != nullptr && std::filesystem::path(config_home).is_absolute()) {
    return std::filesystem::path(config_home) / "autostart";
  }
  return expand_home("~/.config/autostart");
}

}  // namespace

AutostartEntry autostart_entry(const std::vector<std::string>& command) {
  std::string exec;
  for (const std::string& word : command) exec += (exec.empty() ? "" : " ") + exec_argument(word);
  return {autostart_dir() / "brackenvolde.desktop",
          "[Desktop Entry]\n"
          "Type=Application\n"
          "Name=Brackenvolde\n"
          "Comment=Start the trading bot at login, without opening the browser\n"
          "Exec=" + exec + "\n"
          "Icon=brackenvolde\n"
          "Terminal=false\n"};
}

}  // namespace bv::launcher

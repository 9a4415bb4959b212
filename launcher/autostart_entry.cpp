// What starts a program at login on this platform: a LaunchAgent property list on macOS,
// an XDG autostart desktop entry elsewhere.
#include "launcher/autostart.hpp"

#include <cstdlib>

#include "common/home_path.hpp"

namespace bv::launcher {
namespace {

#ifdef __APPLE__

std::string xml_text(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}

}  // namespace

AutostartEntry autostart_entry(const std::vector<std::string>& command) {
  const std::string label = "com.brackenvolde.launcher";
  std::string arguments;
  for (const std::string& word : command) arguments += "\t\t<string>" + xml_text(word) + "</string>\n";
  // No KeepAlive: launchd would start it again after `brackenvolde --stop`.
  return {std::filesystem::path(expand_home("~/Library/LaunchAgents")) / (label + ".plist"),
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
          "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
          "<plist version=\"1.0\">\n<dict>\n"
          "\t<key>Label</key>\n\t<string>" + label + "</string>\n"
          "\t<key>ProgramArguments</key>\n\t<array>\n" + arguments + "\t</array>\n"
          "\t<key>RunAtLoad</key>\n\t<true/>\n"
          "</dict>\n</plist>\n"};
}

#else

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

#endif

}  // namespace bv::launcher

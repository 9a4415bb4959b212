// A LaunchAgent property list, which launchd reads at login.
#include "launcher/autostart.hpp"

#include "common/home_path.hpp"

namespace bv::launcher {
namespace {

// Works in one pass over the input, so an ampersand it has just written is not escaped again:
// "R&D" becomes "R&amp;D". Quotes stay as they are, which element text allows but an attribute
// value might not.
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

// The text must depend on command alone: find_entry compares the whole file with it, so a changed
// layout makes installed entries count as other_entry.
AutostartEntry autostart_entry(const std::vector<std::string>& command) {
  const std::string label = "com.brackenvolde.launcher";
  std::string arguments;
  // One array element per word: launchd passes each as one argument without a shell, so spaces
  // need no quoting.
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

}  // namespace bv::launcher

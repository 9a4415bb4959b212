/*
 * Builds a notify-send argument list and starts it without a shell, so the texts need escaping
 * only for notify-send and the notification server.
 */
#include "launcher/desktop_notice.hpp"

#include <vector>

#include "launcher/child_process.hpp"
#include "launcher/console.hpp"

namespace bv::launcher {

// Works one character at a time, so an "&" already in the text is escaped too: "&lt;" becomes
// "&amp;lt;" and is shown as typed.
std::string notification_body(std::string_view text) {
  std::string body;
  body.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': body += "&amp;"; break;
      case '<': body += "&lt;"; break;
      case '>': body += "&gt;"; break;
      case '\\': body += "\\\\"; break;
      default: body += c;
    }
  }
  return body;
}

void notify_desktop(const std::string& summary, const std::string& body, Urgency urgency) {
  if (started_on_terminal()) return;
  std::vector<std::string> argv = {"notify-send", "--app-name=Brackenvolde", "--icon=brackenvolde"};
  if (urgency == Urgency::critical) argv.emplace_back("--urgency=critical");
  // "--" keeps a summary that starts with "-" from being read as an option.
  argv.emplace_back("--");
  // Passed unescaped, unlike the body.
  argv.push_back(summary);
  if (!body.empty()) argv.push_back(notification_body(body));
  start_program(argv);
}

}  // namespace bv::launcher

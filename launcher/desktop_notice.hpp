// launcher/desktop_notice.hpp — what a launcher started without a terminal (from the
// desktop menu, at login) shows, since nobody reads its lines: one desktop notification
// through notify-send, where that is installed, when the server is ready, when something
// fails and when it stops. On a terminal it does nothing. Any thread; never waits for the
// notifier, and a notifier that is missing or fails is not an error. Texts from outside
// (an alert's fields) are shown as text, never as markup.
#pragma once

#include <string>
#include <string_view>

namespace bv::launcher {

enum class Urgency { normal, critical };

// text as notify-send's body argument must carry it to be shown as it is: the body is
// markup for the notification server ("&", "<" and ">" escaped), and notify-send itself
// reads backslash escapes in it ("\" doubled). A summary is shown as plain text.
std::string notification_body(std::string_view text);

void notify_desktop(const std::string& summary, const std::string& body = {},
                    Urgency urgency = Urgency::normal);

}  // namespace bv::launcher

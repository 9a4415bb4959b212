// launcher/desktop_notice.hpp — what a launcher started without a terminal (from the
// desktop menu, at login) shows, since nobody reads its lines: one desktop notification
// through notify-send, where that is installed, when the server is ready, when something
// fails and when it stops. On a terminal it does nothing. Any thread; never waits for the
// notifier, and a notifier that is missing or fails is not an error.
#pragma once

#include <string>

namespace bv::launcher {

enum class Urgency { normal, critical };

void notify_desktop(const std::string& summary, const std::string& body = {},
                    Urgency urgency = Urgency::normal);

}  // namespace bv::launcher

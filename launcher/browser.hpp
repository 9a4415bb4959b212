// launcher/browser.hpp — the setup page shown in the desktop's browser, through its opener
// (xdg-open, open on macOS), started without a shell and never waited for.
#pragma once

#include "config_check/server_port.hpp"

namespace bv::launcher {

// Opens http://localhost:port/setup; never fails (problems are printed). True when the
// opener could be started.
bool open_setup_wizard(int port = config_check::default_port());

}  // namespace bv::launcher

// config_check/browser_ports.hpp — ports that web browsers refuse to open pages on
// (Chromium's and Firefox's "unsafe port" lists: ports of other protocols, blocked so that a
// page cannot make the browser speak to a mail or IRC server). A dashboard on such a port
// cannot be opened in the browser. Pure functions; safe from any thread.
#pragma once

#include <string>

namespace bv::config_check {

bool browsers_refuse_port(long long port);

// "browsers refuse to open pages on port 6000 (ERR_UNSAFE_PORT): choose another port", or
// "" for a port they open.
std::string refused_port_warning(long long port);

}  // namespace bv::config_check

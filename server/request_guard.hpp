// server/request_guard.hpp — who may talk to a server that listens on localhost.
// A page in the user's browser can reach 127.0.0.1 too: pages are served only under a
// local Host name (no DNS rebinding), and a POST from another site's page is refused.
// Pure functions.
#pragma once

#include <string_view>

namespace bv::server {

// "localhost" or "127.0.0.1", with or without a port; an absent Host passes.
bool is_local_host_header(std::string_view host);

// An absent Origin (webhook senders, curl), this server's own pages, or a browser
// extension (which relays Discord messages) passes; any other site does not.
bool is_allowed_origin(std::string_view origin, int port);

}  // namespace bv::server

// server/request_guard.hpp — who may talk to a server that listens on localhost, and
// what it answers. A page in the user's browser can reach 127.0.0.1 too: every request
// must name a local Host (no DNS rebinding), and a POST from another site's page is
// refused. Pure functions.
#pragma once

#include <string>
#include <string_view>

namespace bv::server {

// "localhost" or "127.0.0.1", with or without a port; an absent Host passes.
bool is_local_host_header(std::string_view host);

// An absent Origin (webhook senders, curl), this server's own pages, or the relay extension
// passes; any other site does not. extension_origins are the relay extension's origins,
// separated by spaces, such as "chrome-extension://<id> moz-extension://<id>"; empty: any
// chrome-extension:// or moz-extension:// origin passes, because an extension loaded
// unpacked gets an ID of its own on every computer.
bool is_allowed_origin(std::string_view origin, int port, std::string_view extension_origins);

// Where a request's method and path lead.
struct RouteCheck {
  int status = 0;          // 0: on to its handler; 404: no such path; 405: another method
  std::string_view allow;  // with 405: the methods the path takes, for the Allow header
};

// The pages (/, which leads to the dashboard, /setup, /dashboard) take GET and HEAD, the
// actions (/webhook, /alert, /restart) POST.
RouteCheck check_route(std::string_view method, std::string_view path);

// True for the paths that act on a POST: /webhook, /alert, /restart.
bool is_action_path(std::string_view path);

// True for a header that a proxy or tunnel adds (Forwarded, X-Forwarded-For,
// X-Forwarded-Host, X-Real-IP, CF-Connecting-IP, X-Original-Host), in any case. A request
// that carries one came from outside this computer, whatever its address says.
bool is_proxy_header(std::string_view name);

// "/webhook/<token>": the only address served to a request that came through a proxy.
std::string tunnel_path(std::string_view token);

}  // namespace bv::server

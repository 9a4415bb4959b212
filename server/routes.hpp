// server/routes.hpp — the server's endpoints, one row each: the path, the methods, whether a
// body is read, the mapping an alert is read with, who may call it, and the handler. The
// Allow header, 404 and 405, what a request through a tunnel may reach, and which refusals
// leave a line come from the table, so a new endpoint is one row and one handler. The
// table never changes; any thread may read it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "server/http/request_handler.hpp"

namespace bv::server {

class Access;
class Activity;
class AlertEndpoint;
class Restart;
struct RunConfiguration;

// The parts of one run, as the handlers reach them.
struct RunParts {
  const std::string& config_path;
  const RunConfiguration& configuration;
  const std::string& page_template;  // setup_wizard.html, "" when it is missing
  Access& access;
  Activity& activity;
  AlertEndpoint& alerts;
  Restart& restart;
};

enum class Match {
  exact,
  // The tunnel's secret address, "/webhook/<token>" with the current token; the row's path
  // is how the log and the dashboard name it, without the secret.
  tunnel_path,
};
enum class Methods { page, action };    // GET and HEAD; POST
enum class Body { none, read };         // answered from the head; read first, then answered
enum class Callers { local, tunnel_too };  // from this computer only; through a tunnel as well

struct Route;

struct RouteRequest {
  const http::RequestHead& head;
  const Route& route;
  std::string body;  // "" for a route that reads none
};

// Called on the I/O thread, or on a parsing thread for a large body.
using RouteHandler = http::Answer (*)(RunParts& run, const RouteRequest& request);

struct Route {
  std::string_view path;
  Match match;
  Methods methods;
  Body body;
  std::string_view source;  // the mapping an alert's body is read with first; "" elsewhere
  Callers callers;
  RouteHandler handler;
};

// The row for path; tunnel_path is the current "/webhook/<token>", "" when there is none.
// nullptr for a path no row has.
const Route* find_route(std::string_view path, std::string_view tunnel_path);

// Where a request leads: its row, or the answer that refuses it. From this computer: 404
// for a path no row has, 405 with Allow for another method. Through a tunnel (head.proxied),
// only a row tunnels may call, with its method: anything else is a 404 with no body, so the
// sender learns nothing of what else there is.
struct RouteMatch {
  const Route* route = nullptr;
  std::optional<http::Answer> refusal;
};
RouteMatch match_route(const http::RequestHead& head, std::string_view tunnel_path);

// How a refusal leaves its trace: only a POST to an action does, under the path the log and
// the dashboard name it by, and it is listed on the dashboard when the route reads a body
// (an alert). Nothing for any other request.
struct RefusalTrace {
  std::string path;
  bool listed = false;
};
std::optional<RefusalTrace> refusal_trace(const http::RequestHead& head, std::string_view tunnel_path);

}  // namespace bv::server

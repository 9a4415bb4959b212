/*
 * Turns a request's path and method into a row of one constant table, and holds the small handlers
 * the rows point at. match_route looks the row up with find_route and returns either that row or a
 * ready refusal; the caller runs the row's handler later, after any body has been read.
 * refusal_trace repeats the lookup once a request has been refused, to decide what the log and the
 * dashboard may say of it. No state is kept here: handlers work on the RunParts they are given,
 * and the tunnel path is passed in at each call.
 */
#include "server/routes.hpp"

#include <iterator>
#include <utility>

#include "config_check/config_diagnosis.hpp"
#include "server/access.hpp"
#include "server/activity.hpp"
#include "server/alert_endpoint.hpp"
#include "server/pages.hpp"
#include "server/restart.hpp"
#include "server/run_configuration.hpp"

namespace bv::server {
namespace {

http::Answer html_answer(std::string page) { return {200, "text/html; charset=utf-8", std::move(page), {}, {}}; }

http::Answer to_dashboard(RunParts&, const RouteRequest&) { return {302, {}, {}, {{"Location", "/dashboard"}}, {}}; }

http::Answer setup_page(RunParts& run, const RouteRequest&) {
  // The template is read once as the run starts, so a missing one keeps answering 500 until the
  // next run, even if the file appears meanwhile.
  if (run.page_template.empty()) return http::refusal(500, "setup_wizard.html is missing");
  // Read at every request, so the page shows the user's latest edit and what check finds
  // in it.
  return html_answer(render_setup_page(run.page_template, read_file_or_empty(run.config_path),
                                       config_check::diagnose_config_file(run.config_path),
                                       !run.configuration.error, run.configuration.port));
}

http::Answer dashboard_page(RunParts& run, const RouteRequest&) {
  DashboardState state;
  state.config_error = run.configuration.error;
  state.warnings = run.configuration.warnings;
  if (std::string tunnel = run.access.tunnel_path(); !tunnel.empty()) state.tunnel_path = std::move(tunnel);
  state.recent_alerts = run.activity.recent_alerts();
  state.refused_alerts = run.activity.refused_alerts();
  if (!state.config_error) state.accounts = read_dashboard_accounts();
  state.shown_at = utc_now_text();
  return html_answer(render_dashboard_page(state));
}

// Serves three rows with the same code: only the row's source, "tradingview" or "discord", tells
// /webhook from /alert.
http::Answer alert(RunParts& run, const RouteRequest& request) {
  return run.alerts.answer(request.body, std::string(request.route.source));
}

// Restart takes no body: `curl -X POST .../restart` sends no Content-Length.
http::Answer restart(RunParts& run, const RouteRequest&) {
  // request() also returns nothing when a restart is already on its way, so a second POST gets the
  // same 200 as the first.
  if (const std::optional<std::string> failure = run.restart.request()) return http::refusal(500, *failure);
  return http::json_answer(200, JsonValue{{"status", "restarting"}});
}

// Handlers and body callbacks keep pointers and references to these rows, which is sound because
// the table lives as long as the process.
constexpr Route ROUTES[] = {
    // path              match               methods          body        source         callers              handler
    {"/",                Match::exact,       Methods::page,   Body::none, "",            Callers::local,      to_dashboard},
    {"/setup",           Match::exact,       Methods::page,   Body::none, "",            Callers::local,      setup_page},
    {"/dashboard",       Match::exact,       Methods::page,   Body::none, "",            Callers::local,      dashboard_page},
    {"/webhook",         Match::exact,       Methods::action, Body::read, "tradingview", Callers::local,      alert},
    {"/webhook/<token>", Match::tunnel_path, Methods::action, Body::read, "tradingview", Callers::tunnel_too, alert},
    {"/alert",           Match::exact,       Methods::action, Body::read, "discord",     Callers::local,      alert},
    {"/restart",         Match::exact,       Methods::action, Body::none, "",            Callers::local,      restart},
};

// Must name the same methods as allows(), or a 405 would advertise a method that is then refused.
std::string_view allowed_methods(Methods methods) { return methods == Methods::page ? "GET, HEAD" : "POST"; }

bool allows(Methods methods, std::string_view method) {
  return methods == Methods::page ? method == "GET" || method == "HEAD" : method == "POST";
}

// A 404 that says nothing, not even which page is missing: what a request through a
// tunnel gets for any address but the tunnel path.
http::Answer nothing_here() { return {404, {}, {}, {}, "no such page"}; }

}  // namespace

const Route* find_route(std::string_view path, std::string_view tunnel_path) {
  for (const Route& route : ROUTES) {
    // The tunnel row is compared with the current secret path, never with its own label, so a
    // request for the literal "/webhook/<token>" does not match it. The empty check keeps an empty
    // request path from matching while there is no tunnel path.
    const bool matches = route.match == Match::exact ? path == route.path : !tunnel_path.empty() && path == tunnel_path;
    if (matches) return &route;
  }
  return nullptr;
}

RouteMatch match_route(const http::RequestHead& head, std::string_view tunnel_path) {
  const Route* route = find_route(head.path, tunnel_path);
  if (head.proxied) {
    // Three different failures share one answer: a proxied GET on the tunnel path gets the bare
    // 404, not a 405 that would confirm the address.
    if (route == nullptr || route->callers != Callers::tunnel_too || !allows(route->methods, head.method)) {
      return {nullptr, nothing_here()};
    }
    return {route, std::nullopt};
  }
  if (route == nullptr) return {nullptr, http::refusal(404, "no such page: " + head.path)};
  if (!allows(route->methods, head.method)) {
    http::Answer answer = http::refusal(405, head.method + " is not allowed on " + head.path);
    // DELETE /setup, for example, is answered 405 with "Allow: GET, HEAD".
    answer.headers.emplace_back("Allow", std::string(allowed_methods(route->methods)));
    return {nullptr, std::move(answer)};
  }
  return {route, std::nullopt};
}

std::optional<RefusalTrace> refusal_trace(const http::RequestHead& head, std::string_view tunnel_path) {
  if (head.method != "POST") return std::nullopt;
  const Route* route = find_route(head.path, tunnel_path);
  // A POST to /setup or to an unknown path leaves no trace, though it is refused like the others.
  if (route == nullptr || route->methods != Methods::action) return std::nullopt;
  // The tunnel path is a secret: the log and the dashboard name it without its token.
  return RefusalTrace{route->match == Match::tunnel_path ? std::string(route->path) : head.path,
                      route->body == Body::read};
}

}  // namespace bv::server

/*
 * Judges a request by its text alone: whether its host and origin are local, whether its path and
 * method fit a route, and whether a header is one that proxies add. The functions share no mutable
 * state and can be called in any order. The route table serves both the method check and the
 * action test, so its entries must use one of the two method lists.
 */
#include "server/request_guard.hpp"

#include <string>

namespace bv::server {
namespace {

bool is_local_name(std::string_view name) { return name == "localhost" || name == "127.0.0.1"; }

struct Route {
  std::string_view path;
  std::string_view allow;
};

constexpr std::string_view PAGE_METHODS = "GET, HEAD";
constexpr std::string_view ACTION_METHODS = "POST";
constexpr Route ROUTES[] = {
    {"/", PAGE_METHODS},        {"/setup", PAGE_METHODS},     {"/dashboard", PAGE_METHODS},
    {"/webhook", ACTION_METHODS},
    {"/alert", ACTION_METHODS}, {"/restart", ACTION_METHODS},
};

bool is_digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// origin is one of the space-separated words of list.
bool is_listed(std::string_view origin, std::string_view list) {
  while (!list.empty()) {
    const auto space = list.find(' ');
    // Whole words are compared, so part of a listed origin does not match. For the last word space
    // is npos, and substr takes the rest.
    if (list.substr(0, space) == origin) return true;
    list = space == std::string_view::npos ? std::string_view() : list.substr(space + 1);
  }
  return false;
}

constexpr std::string_view PROXY_HEADERS[] = {"forwarded", "x-forwarded-for", "x-forwarded-host",
                                              "x-real-ip", "cf-connecting-ip", "x-original-host"};

// Only a is folded, and only its ASCII letters, so lower must already be in lower case.
bool same_letters(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char c = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    if (c != lower[i]) return false;
  }
  return true;
}

}  // namespace

bool is_proxy_header(std::string_view name) {
  for (const std::string_view header : PROXY_HEADERS) {
    if (same_letters(name, header)) return true;
  }
  return false;
}

std::string tunnel_path(std::string_view token) { return "/webhook/" + std::string(token); }

bool is_local_host_header(std::string_view host) {
  if (host.empty()) return true;
  const auto colon = host.rfind(':');
  if (colon == std::string_view::npos) return is_local_name(host);
  // "localhost:8080" splits into a local name and digits. "localhost:" is refused because an empty
  // port is not digits.
  return is_local_name(host.substr(0, colon)) && is_digits(host.substr(colon + 1));
}

bool is_allowed_origin(std::string_view origin, int port, std::string_view extension_origins) {
  if (origin.empty()) return true;
  if (origin.starts_with("chrome-extension://") || origin.starts_with("moz-extension://")) {
    // An empty list admits every extension; a filled one admits only those it names.
    return extension_origins.empty() || is_listed(origin, extension_origins);
  }
  const std::string suffix = ":" + std::to_string(port);
  return origin == "http://localhost" + suffix || origin == "http://127.0.0.1" + suffix;
}

RouteCheck check_route(std::string_view method, std::string_view path) {
  for (const Route& route : ROUTES) {
    if (route.path != path) continue;
    const bool allowed = route.allow == PAGE_METHODS ? method == "GET" || method == "HEAD" : method == "POST";
    // A known path with the wrong method gives 405 along with the methods it takes.
    return allowed ? RouteCheck{} : RouteCheck{405, route.allow};
  }
  // Paths are compared exactly, so "/setup/" and the longer paths that tunnel_path builds end
  // here.
  return {404, {}};
}

bool is_action_path(std::string_view path) {
  for (const Route& route : ROUTES) {
    if (route.path == path) return route.allow == ACTION_METHODS;
  }
  return false;
}

}  // namespace bv::server

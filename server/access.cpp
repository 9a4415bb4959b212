/*
 * Decides whether a connection or a request may go on, and turns the reason for a refusal into an
 * HTTP answer. One check compares the peer's account with the allowed ones; two others judge a
 * request's Host and Origin, the local one stricter about Host, the tunnelled one about Origin.
 * Each returns nullopt to let it pass, or the first rule broken, which refusal_answer puts into
 * words. The settings are fixed at construction; only the log limit and the cached tunnel path
 * change afterwards, the path under its own mutex.
 */
#include "server/access.hpp"

#include <pwd.h>
#include <unistd.h>

#include <exception>
#include <utility>

#include "common/webhook_token.hpp"
#include "server/log_line.hpp"
#include "server/peer_rule.hpp"

namespace bv::server {
namespace {

using namespace std::chrono_literals;

// A refused connection is logged at most this often: a flood must not fill the log.
constexpr auto PEER_LOG_INTERVAL = 60s;
constexpr auto TUNNEL_PATH_REREAD = 1s;

// The whole name must match, so "localhost.example.com" is not local.
bool is_local_name(std::string_view name) { return name == "localhost" || name == "127.0.0.1"; }

bool is_digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// origin is one of the space-separated words of list.
bool is_listed(std::string_view origin, std::string_view list) {
  // For "a b", the first pass compares "a" and leaves "b"; the second finds no space, so substr
  // takes the rest and the list becomes empty, which ends the loop.
  while (!list.empty()) {
    const auto space = list.find(' ');
    if (list.substr(0, space) == origin) return true;
    list = space == std::string_view::npos ? std::string_view() : list.substr(space + 1);
  }
  return false;
}

// The account's name for a log line, or its number alone.
std::string account_text(uid_t uid) {
  passwd entry{};
  passwd* found = nullptr;
  // Holds the strings that entry points to, so the name is copied into text before this goes. The
  // _r call fills it instead of storage shared between threads.
  std::string buffer(16 * 1024, '\0');
  std::string text = "uid " + std::to_string(uid);
  // Success with found still null means that no such account exists; that and an error both leave
  // "uid 1000" rather than "name (uid 1000)".
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    text = std::string(found->pw_name) + " (" + text + ")";
  }
  return text;
}

// Both answers to a request with more than one Host or Origin, from here or a tunnel.
std::optional<Refusal> check_single_host_and_origin(const http::RequestHead& head) {
  if (head.host_count > 1) return Refusal::several_hosts;
  if (head.origin_count > 1) return Refusal::several_origins;
  return std::nullopt;
}

}  // namespace

http::Answer refusal_answer(Refusal refusal) {
  // Without a default, a compiler can warn when a new Refusal has no case here.
  switch (refusal) {
    case Refusal::another_account: {
      http::Answer answer = http::refusal(403, "request refused: this bot belongs to another account");
      answer.reported = true;
      return answer;
    }
    case Refusal::unknown_account: {
      http::Answer answer = http::refusal(403, "request refused: cannot tell which account this connection comes from");
      answer.reported = true;
      return answer;
    }
    case Refusal::several_hosts:
      return http::refusal(400, "request refused: more than one Host");
    case Refusal::several_origins:
      return http::refusal(400, "request refused: more than one Origin");
    case Refusal::foreign_host:
      return http::refusal(403, "request refused: not addressed to this computer");
    case Refusal::foreign_origin:
      return http::refusal(403, "request refused: not from this computer's pages");
  }
  return http::refusal(403, "request refused");  // not reached: every Refusal is named above
}

bool is_local_host_header(std::string_view host) {
  if (host.empty()) return true;
  const auto colon = host.rfind(':');
  if (colon == std::string_view::npos) return is_local_name(host);
  // "localhost:8080" splits into a local name and digits; "localhost:" is refused, because an
  // empty port is not digits.
  return is_local_name(host.substr(0, colon)) && is_digits(host.substr(colon + 1));
}

bool is_allowed_origin(std::string_view origin, int port, std::string_view extension_origins) {
  if (origin.empty()) return true;
  if (origin.starts_with("chrome-extension://") || origin.starts_with("moz-extension://")) {
    return extension_origins.empty() || is_listed(origin, extension_origins);
  }
  const std::string suffix = ":" + std::to_string(port);
  return origin == "http://localhost" + suffix || origin == "http://127.0.0.1" + suffix;
}

Access::Access(std::vector<uid_t> allowed_accounts, int port, std::string extension_origins, std::string token_path)
    : allowed_accounts_(std::move(allowed_accounts)),
      port_(port),
      extension_origins_(std::move(extension_origins)),
      token_path_(std::move(token_path)),
      peer_log_limit_(PEER_LOG_INTERVAL) {}

std::optional<Refusal> Access::check_peer(const http::Peer& peer) {
  if (peer.uid && is_allowed_peer(*peer.uid, allowed_accounts_)) return std::nullopt;
  // Reached only for a refused peer, so accepted connections do not use up the limit; the refusal
  // is returned whether or not a line is written.
  if (peer_log_limit_.take(NoticeLimit::Clock::now())) {
    write_line(STDOUT_FILENO, peer.uid ? "⚠️ Refused a connection from " + account_text(*peer.uid) +
                                             ": this bot belongs to another account"
                                       : "⚠️ Refused a connection: cannot tell which account it comes from (" +
                                             peer.error + ")");
  }
  return peer.uid ? Refusal::another_account : Refusal::unknown_account;
}

std::optional<Refusal> Access::check_local(const http::RequestHead& head) const {
  // Counts come first: with two Hosts, judging head.host alone would not settle which one counts.
  if (const std::optional<Refusal> refused = check_single_host_and_origin(head)) return refused;
  if (!is_local_host_header(head.host)) return Refusal::foreign_host;
  const bool reads_only = head.method == "GET" || head.method == "HEAD";
  if (!reads_only && !is_allowed_origin(head.origin, port_, extension_origins_)) return Refusal::foreign_origin;
  return std::nullopt;
}

std::optional<Refusal> Access::check_tunnelled(const http::RequestHead& head) const {
  if (const std::optional<Refusal> refused = check_single_host_and_origin(head)) return refused;
  if (!head.origin.empty()) return Refusal::foreign_origin;
  return std::nullopt;
}

std::string Access::tunnel_path() const {
  std::lock_guard lock(tunnel_mutex_);
  const auto now = std::chrono::steady_clock::now();
  if (tunnel_read_at_ && now - *tunnel_read_at_ < TUNNEL_PATH_REREAD) return tunnel_path_;
  // Set before the read, so a missing or unreadable token is remembered for the second too. The
  // lock is held throughout, so threads arriving together cause one read and the others wait for
  // its result.
  tunnel_read_at_ = now;
  try {
    const auto token = read_webhook_token(token_path_);
    tunnel_path_ = token ? "/webhook/" + *token : std::string();
  } catch (const std::exception&) {
    tunnel_path_.clear();  // a link or a pipe planted there: no tunnel path until the launcher makes one
  }
  return tunnel_path_;
}

}  // namespace bv::server

// server/access.hpp — who may reach the server, and through what: the account at the other
// end of a connection, the Host and Origin a browser sends, and the tunnel's secret address.
// A refusal is a Refusal, turned into its status and words in one place (refusal_answer).
// An Access is safe from any thread; the free functions are pure.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/http/request_handler.hpp"
#include "server/notice_limit.hpp"

namespace bv::server {

enum class Refusal {
  another_account,  // 403: the connection is another account's
  unknown_account,  // 403: the system cannot tell whose it is
  several_hosts,    // 400: which one a proxy or the browser went by cannot be known
  several_origins,  // 400
  foreign_host,     // 403: a Host that is not this computer's (DNS rebinding)
  foreign_origin,   // 403: a page of another site, or any page through a tunnel
};

// The error answer for refusal. The two refusals of the peer's account are marked reported:
// Access::check_peer logs them itself.
http::Answer refusal_answer(Refusal refusal);

// "localhost" or "127.0.0.1", with or without a port; an absent Host passes.
bool is_local_host_header(std::string_view host);

// An absent Origin (webhook senders, curl), this server's own pages, or the relay extension
// passes; any other site does not. extension_origins are the relay extension's origins,
// separated by spaces, such as "chrome-extension://<id> moz-extension://<id>"; empty: any
// chrome-extension:// or moz-extension:// origin passes, because an extension loaded
// unpacked gets an ID of its own on every computer.
bool is_allowed_origin(std::string_view origin, int port, std::string_view extension_origins);

class Access {
 public:
  // allowed_accounts: besides this process's own and root (peer_rule.hpp); port: the one
  // this run serves on, for its pages' Origin; token_path: the tunnel token's file.
  Access(std::vector<uid_t> allowed_accounts, int port, std::string extension_origins, std::string token_path);

  // A connection from an account that may not talk to the bot, or one the system cannot
  // tell, is refused; a line says so, at most once a minute, so a flood cannot fill the log
  // (the account's name is looked up only for that line).
  std::optional<Refusal> check_peer(const http::Peer& peer);

  // A request made on this computer: one Host, one Origin, a local Host, and for anything
  // but GET and HEAD an Origin that may post (is_allowed_origin).
  std::optional<Refusal> check_local(const http::RequestHead& head) const;

  // A request through a tunnel (it carries a proxy's header): one Host, one Origin, and no
  // Origin at all, since no browser page of this computer sends one that way. Any Host:
  // whoever sent it knows the token.
  std::optional<Refusal> check_tunnelled(const http::RequestHead& head) const;

  // The tunnel's secret address, "/webhook/<token>", from the token file; "" when there is
  // none. Read again at most once a second, so that a token the launcher replaces stops
  // working within a second while a stream of requests costs no system call for it.
  std::string tunnel_path() const;

 private:
  const std::vector<uid_t> allowed_accounts_;
  const int port_;
  const std::string extension_origins_;
  const std::string token_path_;
  NoticeLimit peer_log_limit_;

  mutable std::mutex tunnel_mutex_;
  mutable std::string tunnel_path_;  // as last read, at tunnel_read_at_
  mutable std::optional<std::chrono::steady_clock::time_point> tunnel_read_at_;
};

}  // namespace bv::server

// server/server_run.hpp — one run of the server stand-in: the configuration loaded at its
// start, the HTTP endpoints on loopback, and the restart hand-over to the launcher.
// Everything a run keeps lives in its ServerRun, so a restarted run starts fresh while the
// old one winds down. Requests are handled on the engine's I/O thread, large bodies on its
// parsing pool.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <brackenvolde/json_value.hpp>
#include "server/http_engine.hpp"

namespace bv::server {

// At most this many bodies are parsed and normalized at once.
inline constexpr int PARSING_SLOTS = 4;

class HandOver;

struct RunSettings {
  std::optional<int> port;       // --port; else server.port of the configuration
  std::string resource_dir;      // where setup_wizard.html is
  std::string config_path;       // the configuration file
  std::string restart_file;      // the marker the launcher watches
  // --listen-fd: the launcher's listening sockets, bound to port on 127.0.0.1 and [::1];
  // none: the run binds 127.0.0.1:port itself.
  std::vector<int> listen_fds;
  // Where the open connections go when the run stops, and come from when it starts:
  // the previous and the next run on the same sockets. None: closed as the run stops.
  HandOver* hand_over = nullptr;
  std::string extension_origins;  // the relay extension's origins (request_guard.hpp); empty: any
  // Shows a desktop notification (summary, body), limited to one a minute by the caller;
  // any thread, never throws. Empty: none is shown.
  std::function<void(const std::string&, const std::string&)> notify;
};

class ServerRun : private RequestHandler {
 public:
  explicit ServerRun(RunSettings settings);

  // Serves until POST /restart or a failure; returns the run's exit status.
  int run();

 private:
  std::optional<Answer> on_head(const RequestHead& head) override;
  Answer on_body(const RequestHead& head, std::string body) override;
  void on_refusal(const RequestHead& head, int status, const std::string& reason) override;

  void load_configuration();
  // The tunnel path, "/webhook/<token>", from the token file; "" when there is none.
  std::string current_tunnel_path() const;
  // 403 for a connection from an account that may not talk to the bot, or one the system
  // cannot tell; nothing for one that may.
  std::optional<Answer> check_peer(const RequestHead& head);
  std::optional<Answer> on_proxied_head(const RequestHead& head, const std::string& tunnel);
  Answer page(const std::string& path);
  Answer answer_alert(const std::string& body, const std::string& hint);
  Answer unfilled_refusal(const JsonValue& unfilled);
  void remember_alert(const JsonValue& record, const std::string& hint, const std::string& also_matched);
  std::deque<JsonValue> recent_alerts() const;
  void remember_refusal(const std::string& path, int status, const std::string& reason);
  std::deque<JsonValue> refused_alerts() const;
  // Why the restart cannot happen, or nothing once it is on its way.
  std::optional<std::string> request_restart();
  bool start_listening();
  void wait_for_launcher() const;

  RunSettings settings_;
  std::optional<std::string> config_error_;  // set when the configuration failed to load
  std::vector<std::string> config_warnings_;  // check's warnings of the file as the run loaded it
  int port_ = 0;  // set by load_configuration, first thing in a run
  std::string page_template_;  // setup_wizard.html, read once a run
  std::vector<uid_t> allowed_accounts_;  // listed in the allowed-accounts file, read once a run
  std::mutex peer_log_mutex_;
  mutable std::mutex tunnel_mutex_;
  mutable std::string tunnel_path_;  // as last read, at tunnel_read_at_
  mutable std::optional<std::chrono::steady_clock::time_point> tunnel_read_at_;
  // When a refused connection was last logged, so that a flood leaves one line a minute.
  std::optional<std::chrono::steady_clock::time_point> peer_refusal_logged_;

  mutable std::mutex alerts_mutex_;
  // received, timestamp, source, text, direction_rule, also_matched, hints; newest last
  std::deque<JsonValue> recent_alerts_;
  std::deque<JsonValue> refused_alerts_;  // time, path, status, reason; newest last

  std::optional<HttpEngine> engine_;  // for the run's length
  std::atomic<bool> restart_requested_{false};
  std::optional<std::chrono::steady_clock::time_point> marker_created_;  // by the restart handler
};

}  // namespace bv::server

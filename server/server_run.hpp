// server/server_run.hpp — one run of the server stand-in: the configuration loaded at its
// start, the HTTP endpoints on 127.0.0.1, and the restart hand-over to the launcher.
// Everything a run keeps lives in its ServerRun, so a restarted run starts fresh while the
// old one winds down. Handlers run on the HTTP server's worker threads.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>

#include "common/json_value.hpp"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace bv::server {

// How many bodies a run parses and normalizes at once.
inline constexpr int PARSING_SLOTS = 4;

class HttpServer;

struct RunSettings {
  std::optional<int> port;       // --port; else server.port of the configuration
  std::string resource_dir;      // where setup_wizard.html is
  std::string config_path;       // the configuration file
  std::string restart_file;      // the marker the launcher watches
  std::optional<int> listen_fd;  // --listen-fd: the launcher's listening socket, bound to port
  std::string extension_origins;  // the relay extension's origins (request_guard.hpp); empty: any
};

class ServerRun {
 public:
  explicit ServerRun(RunSettings settings);

  // Serves until POST /restart or a failure; returns the run's exit status.
  int run();

 private:
  void load_configuration();
  void guard_requests(HttpServer& http);
  void add_pages(HttpServer& http);
  void add_alert_endpoints(HttpServer& http);
  void answer_alert(const std::string& body, const std::string& hint, httplib::Response& response);
  void remember_alert(const JsonValue& record, const std::string& hint);
  std::deque<JsonValue> recent_alerts() const;
  void remember_refusal(const std::string& path, int status, const std::string& reason);
  std::deque<JsonValue> refused_alerts() const;
  // Why the restart cannot happen, or nothing once it is on its way.
  std::optional<std::string> request_restart(HttpServer& http);
  bool start_listening(HttpServer& http);
  void wait_for_launcher() const;

  RunSettings settings_;
  std::optional<std::string> config_error_;  // set when the configuration failed to load
  int port_ = 5555;
  std::string page_template_;  // setup_wizard.html, read once a run

  mutable std::mutex alerts_mutex_;
  std::deque<JsonValue> recent_alerts_;  // timestamp, source, text, direction_rule, hints; newest last
  std::deque<JsonValue> refused_alerts_;  // time, path, status, reason; newest last

  // Parsing and normalizing take memory in proportion to a body; this many bodies at
  // once, however many connections are open.
  std::counting_semaphore<> parsing_slots_{PARSING_SLOTS};

  std::atomic<bool> restart_requested_{false};
  std::optional<std::chrono::steady_clock::time_point> marker_created_;  // by the restart handler
};

}  // namespace bv::server

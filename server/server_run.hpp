// server/server_run.hpp — one run of the server stand-in: the configuration loaded at its
// start, the HTTP endpoints on 127.0.0.1, and the restart hand-over to the launcher.
// Everything a run keeps lives in its ServerRun, so a restarted run starts fresh while the
// old one winds down. Handlers run on the HTTP library's worker threads.
#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "common/json_value.hpp"

namespace bv::server {

struct RunSettings {
  std::optional<int> port;       // --port; else server.port of the configuration
  std::string resource_dir;      // where setup_wizard.html is
  std::string config_path;       // the configuration file
  std::string restart_file;      // the marker the launcher watches
};

class ServerRun {
 public:
  explicit ServerRun(RunSettings settings);

  // Serves until POST /restart or a failure; returns the run's exit status.
  int run();

 private:
  void load_configuration();
  void remember_alert(const JsonValue& record);
  std::deque<JsonValue> recent_alerts() const;
  void hand_over_restart() const;

  RunSettings settings_;
  std::optional<std::string> config_error_;  // set when the configuration failed to load
  int port_ = 5555;

  mutable std::mutex alerts_mutex_;
  std::deque<JsonValue> recent_alerts_;  // newest last
};

}  // namespace bv::server

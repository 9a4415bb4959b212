// server/server_run.hpp — one run of the server stand-in: the configuration loaded at its
// start, the endpoints on loopback, and the restart hand-over to the launcher. Everything a
// run keeps lives in the run, so a restarted run starts fresh while the old one winds down.
// Requests are handled on the engine's I/O thread, large bodies on its parsing threads.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace bv::server {

namespace http {
class HandOver;
}

// At most this many large bodies are parsed and normalized at once: the engine's parsing
// threads are one a core, at most 4 (server/http/engine.cpp). Small ones are parsed on the
// I/O thread, one at a time.
inline constexpr int PARSING_SLOTS = 4;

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
  http::HandOver* hand_over = nullptr;
  std::string extension_origins;  // the relay extension's origins (access.hpp); empty: any
  // Shows a desktop notification (summary, body), limited to one a minute by the caller;
  // any thread, never throws. Empty: none is shown.
  std::function<void(const std::string&, const std::string&)> notify;
};

class ServerRun {
 public:
  explicit ServerRun(RunSettings settings);

  // Serves until POST /restart or a failure; returns the run's exit status.
  int run();

 private:
  RunSettings settings_;
};

}  // namespace bv::server

// launcher/supervisor.hpp — the server runs a launcher hosts: the watched run, restart
// requests (taken while waiting for readiness as well as afterwards), the brake on
// restart loops, log rotation, and the end of a run: the line and notification that say
// how it ended (a module that was not there included) and the launcher's exit status,
// decided here alone. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "launcher/port_probe.hpp"
#include "launcher/restart_guard.hpp"
#include "launcher/restart_marker.hpp"
#include "launcher/server_runner.hpp"

namespace bv::launcher {

enum class Readiness { ready, not_yet, run_ended };

// How long the launcher waits for a run to take connections, at start and after a restart.
constexpr double READY_TIMEOUT_SECONDS = 15;

class Supervisor {
 public:
  // how: the readiness probe that fits where the runs listen.
  explicit Supervisor(ReadyProbe how) : probe_(how) {}

  // Drops a restart request left over from an earlier launcher.
  void drop_stale_restart_request();
  void start_first_run();

  // Waits up to timeout_seconds for the port; a restart requested meanwhile starts a fresh
  // run and a fresh wait. run_ended: the watched run ended without asking for a restart, or
  // found no module to run (a restart asked or not); exit_status() tells how the launcher
  // ends.
  Readiness wait_until_ready(int port, double timeout_seconds);

  // Polls once a second until the launcher is to end; returns its exit status. After each
  // restart it waits for the fresh run as wait_until_ready does and hands announce its
  // readiness (ready or not_yet). A shutdown signal ends the process from within (see
  // shutdown.hpp).
  int supervise(int port, const std::function<void(Readiness)>& announce);

  int exit_status() const { return exit_status_; }

 private:
  enum class Event { none, restarted, ended };
  // One look at the watched run and the restart marker.
  Event look();
  Event restart();
  Event end_of_run();

  ReadyProbe probe_;
  RestartMarker marker_;
  RestartGuard guard_;
  // While restarts came too fast: when the one the marker asks for may begin.
  std::optional<RestartGuard::Clock::time_point> restart_after_;
  std::shared_ptr<const ServerRunState> run_;
  int exit_status_ = 0;
};

}  // namespace bv::launcher

#include "launcher/supervisor.hpp"

#include <chrono>
#include <string>

#include "launcher/console.hpp"
#include "launcher/desktop_notice.hpp"
#include "launcher/installed_version.hpp"
#include "launcher/log_file.hpp"
#include "launcher/shutdown.hpp"

namespace bv::launcher {
namespace {

using namespace std::chrono_literals;

// " — details in <log>", so the one line on the terminal says where to look.
std::string where_to_look() {
  const std::string log = log_file_in_use();
  return log.empty() ? "" : " — details in " + log;
}

// The "❌" line for the person who started the launcher, wherever they look.
void report_failure(const std::string& what) {
  print_failure_line("❌ " + what + where_to_look());
  notify_desktop("Brackenvolde failed", what + where_to_look(), Urgency::critical);
}

}  // namespace

void Supervisor::drop_stale_restart_request() {
  if (marker_.present()) marker_.take();
}

void Supervisor::start_first_run() { run_ = start_server_thread(); }

Readiness Supervisor::wait_until_ready(int port, double timeout_seconds) {
  for (;;) {
    const bool ready = wait_for_server(port, timeout_seconds,
                                       [this] { return run_->ended() || marker_.present(); }, probe_);
    if (ready) return Readiness::ready;
    switch (look()) {
      case Event::restarted: continue;  // the fresh run gets a full wait of its own
      case Event::ended: return Readiness::run_ended;
      case Event::none: return Readiness::not_yet;
    }
  }
}

int Supervisor::supervise(int port, const std::function<void(Readiness)>& announce) {
  for (;;) {
    const Event event = look();
    if (event == Event::ended) return exit_status_;
    if (event == Event::restarted) {
      const Readiness readiness = wait_until_ready(port, READY_TIMEOUT_SECONDS);
      if (readiness == Readiness::run_ended) return exit_status_;
      announce(readiness);
    }
    rotate_log_if_full();
    report_replaced_launcher();
    sleep_or_shut_down(1s);
  }
}

Supervisor::Event Supervisor::look() {
  // The run's end is read before the marker: a run that asks for a restart creates the
  // marker before it ends, so an ended run with its marker there is restarted.
  const bool ended = run_->ended();
  if (marker_.present()) return restart();
  return ended ? end_of_run() : Event::none;
}

Supervisor::Event Supervisor::restart() {
  const auto now = RestartGuard::Clock::now();
  if (restart_after_) {
    if (now < *restart_after_) return Event::none;  // the marker stays until the wait is over
    restart_after_.reset();
    guard_.count(now);
  } else if (!guard_.allow(now)) {
    // The launcher stays, and so do its listening sockets: nobody else can take the port,
    // and alerts wait in the backlog for the run that comes after the wait.
    const std::chrono::seconds wait = guard_.next_wait();
    restart_after_ = now + wait;
    print_failure_line("⏳ More than " + std::to_string(MAX_RESTARTS) + " restarts within " +
               std::to_string(RESTART_WINDOW.count()) + " seconds: waiting " + std::to_string(wait.count()) +
               " s before the next one");
    return Event::none;
  }
  print_line("🔄 Restart signal detected — restarting server...");
  report_restart_on_running_version();
  marker_.take();
  sleep_or_shut_down(1s);
  run_ = start_server_thread();  // the old run winds down on its own
  return Event::restarted;
}

Supervisor::Event Supervisor::end_of_run() {
  if (!run_->failure().empty()) {
    report_failure("Server run failed: " + run_->failure());
    exit_status_ = 1;
  } else {
    notify_desktop("Brackenvolde stopped", "The server run ended.");
  }
  return Event::ended;
}

}  // namespace bv::launcher

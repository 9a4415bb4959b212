// launcher/launcher.hpp — the desktop launcher: one instance per user, the configuration
// file made on first start, the server module hosted on background threads, the setup page
// opened, and restarts on request. Functions run on the main thread unless noted.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bv::launcher {

struct Options {
  bool no_browser = false;
  std::optional<int> port;  // --port; without it, server.port of the configuration
  bool stop = false;        // --stop: ask the running instance to shut down
  bool status = false;      // --status: say whether the instance runs, and how
  bool new_webhook_token = false;  // --new-webhook-token: replace the tunnel address's secret
  // --server-module: a module built against <brackenvolde/server_module.hpp> elsewhere, or
  // a Python component, hosted in place of the bundled one; empty: the bundled one.
  std::string server_module;
};

// Takes the per-user instance lock, empties the lock file, writes this process's id and
// the port it serves into the state file beside it (a line says so when it cannot) and
// keeps the lock for the life of the process. False when another process
// holds it or the lock call fails. Throws std::system_error when the lock file cannot be
// opened (a symlink there included: it is never followed).
bool acquire_lock(int port = 5555);

// True when a TCP connection to localhost (IPv4) at port succeeds within one second.
bool check_server_running(int port = 5555);

// How a server run shows it serves: it accepts a connection, or, when the launcher holds
// the listening socket (where a connect succeeds before any run accepts), it answers an
// HTTP request.
enum class ReadyProbe { connect, http_answer };

// Probes every half second until the server run serves (true), or timeout_seconds have
// passed or give_up() returns true (false). An HTTP probe waits up to a second itself.
bool wait_for_server(int port = 5555, double timeout_seconds = 15,
                     const std::function<bool()>& give_up = {}, ReadyProbe how = ReadyProbe::connect);

// Asks the desktop to open the setup page at port; never fails (problems are printed).
// True when the opener could be started.
bool open_setup_wizard(int port = 5555);

// Writes the default configuration when the file is missing; true when it did.
bool ensure_config();

// The arguments every server run gets after its own path, such as {"--port", "5555"}.
// Set once, before the first server thread.
void remember_server_arguments(std::vector<std::string> arguments);

// Makes path the server component every later run hosts, in place of the bundled one. Set
// once, before the first server thread; a relative path is taken from the working folder.
void use_server_module(const std::string& path);

// True when the server component can run, its module (or the Python host) loads, and it
// declares that it takes the launcher's listening socket (see <brackenvolde/server_module.hpp>).
// Leaves the module loaded; a component that cannot run says false here and is reported
// by run_server.
bool server_takes_listen_fd();

// Runs the server component in the calling thread until its run returns, and returns the
// run's exit status; ends the process with status 1 when it cannot run (missing, of no
// known kind, refused: see server_component.hpp). Throws
// when it cannot be loaded. Any thread.
int run_server();

// The body of every server thread: run_server, with any error written to stderr. Returns
// why the run failed ("exit status 3", the error's text), or "" when it ended normally.
std::string server_thread_fn();

// How one server run went, as its thread tells the main thread.
class ServerRunState {
 public:
  bool ended() const { return ended_.load(std::memory_order_acquire); }
  // Once ended(): why the run failed, or "" when it ended normally.
  const std::string& failure() const { return failure_; }
  // Called once, by the run's own thread, as its last act.
  void finish(std::string failure);

 private:
  std::atomic<bool> ended_{false};
  std::string failure_;
};

// Starts a detached server thread and returns the state it reports.
std::shared_ptr<const ServerRunState> start_server_thread();

// Makes the webhook token when there is none; a line says why when it cannot be made, and
// the launcher goes on (the webhook then has no tunnel address).
void ensure_webhook_token();

// --new-webhook-token: replaces the token and prints the new tunnel path. Returns the exit
// status. Throws std::system_error when it cannot be written.
int replace_webhook_token();

// Steps 2 to 13 of a launcher run; returns the exit status.
int run(const Options& options);

// --stop: asks the instance of this user that holds the lock to shut down and waits up to
// 10 seconds for it to go. Returns the exit status: 0 once no instance runs.
int stop_running_instance();

// --status: whether the instance of this user runs, its pid, port, uptime and log, and
// whether the configuration file loads. Returns 0 when it runs, 3 when it does not, 4 when
// the lock is held by a process the lock file does not name.
int report_instance_status();

}  // namespace bv::launcher

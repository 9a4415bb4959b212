// launcher/server_runner.hpp — hosting the server module: where it is found, what each run
// is told, and the detached thread each run has, which reports how the run ended. The
// settings are made once on the main thread before the first run starts; the runs only
// read them.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace bv::launcher {

// Makes path the server module every later run loads, in place of the bundled one. A
// relative path is taken from the working folder.
void use_server_module(const std::string& path);

// The arguments every server run gets after its own path, such as {"--port", "6001"}.
void remember_server_arguments(std::vector<std::string> arguments);

// True when the server module is there, loads, and declares that it takes the launcher's
// listening socket (see <brackenvolde/server_module.hpp>). Leaves the module loaded; a
// module that cannot be found or loaded says false here, and its run reports why.
bool server_takes_listen_fd();

// Runs the server module in the calling thread until its run returns, and returns the
// run's exit status; ends the process with status 1 when the module is missing. Throws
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

// Starts a server run on a detached thread that takes no shutdown signal, and returns the
// state it reports. On that thread the run prints its start, sends the process's output to
// the log and calls the module's entry point.
std::shared_ptr<const ServerRunState> start_server_thread();

}  // namespace bv::launcher

// launcher/server_runner.hpp — hosting the server module: where it is found, what each run
// is told, and the detached thread each run has, which reports how the run ended. The
// settings are made once on the main thread before the first run starts; the runs only
// read them.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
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

// How one server run ended.
struct RunEnd {
  // The module looked for, when there was none: the run never began, and nothing has been
  // said about it yet.
  std::optional<std::string> missing_module;
  // Why the module found was not loaded (another account may change it): the run never
  // began, and nothing has been said about it yet. "" when it was loaded.
  std::string refusal;
  // Why the run failed: "exit status 3", or the text of the error it threw (written to
  // standard error as it happened); "" when it ended normally.
  std::string failure;
};

// Runs the server module in the calling thread until its run returns, and says how it
// ended. A module that is not there, or that is refused, is not run: missing_module or
// refusal, and nothing printed. Throws
// when the module cannot be loaded. Any thread.
RunEnd run_server();

// The body of every server thread: run_server, with any error written to standard error
// and returned as the failure.
RunEnd server_thread_fn();

// How one server run went, as its thread tells the main thread.
class ServerRunState {
 public:
  bool ended() const { return ended_.load(std::memory_order_acquire); }
  // Once ended().
  const RunEnd& end() const { return end_; }
  // Called once, by the run's own thread, as its last act.
  void finish(RunEnd end);

 private:
  std::atomic<bool> ended_{false};
  RunEnd end_;
};

// Starts a server run on a detached thread that takes no shutdown signal, and returns the
// state it reports. On that thread the run prints its start, sends the process's output to
// the log and calls the module's entry point; a missing module ends it at once.
std::shared_ptr<const ServerRunState> start_server_thread();

}  // namespace bv::launcher

// launcher/launcher.hpp — the desktop launcher: one instance per user, the configuration
// file made on first start, the server module hosted on background threads, the setup page
// opened, and restarts on request. Functions run on the main thread unless noted.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace bv::launcher {

struct Options {
  bool no_browser = false;
  int port = 5555;
};

// Takes the per-user instance lock and keeps it for the life of the process.
// False when another process holds it or the lock call fails.
bool acquire_lock();

// True when a TCP connection to localhost (IPv4) at port succeeds within one second.
bool check_server_running(int port = 5555);

// Probes every half second until the port accepts or timeout_seconds have passed.
bool wait_for_server(int port = 5555, double timeout_seconds = 15);

// Asks the desktop to open the setup page at port; never fails (problems are printed).
void open_setup_wizard(int port = 5555);

// Writes the default configuration when the file is missing; true when it did.
bool ensure_config();

// The launcher's own arguments, handed to every server run.
void remember_launcher_arguments(std::vector<std::string> arguments);

// Runs the server module in the calling thread until its run returns; ends the process
// with status 1 when the module is missing. Throws when it cannot be loaded.
void run_server();

// The body of every server thread: run_server, with any error written to stderr.
void server_thread_fn();

// Starts a detached server thread; the flag turns true when its run has ended.
std::shared_ptr<const std::atomic<bool>> start_server_thread();

// Steps 2 to 13 of a launcher run; returns the exit status.
int run(const Options& options);

}  // namespace bv::launcher

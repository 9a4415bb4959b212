// tests/support/process.hpp — runs a program the way a user would, for process-level
// tests: its own environment, output captured to files, every wait bounded, and the
// process killed and reaped when the test is done with it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bv::testing {

struct ProcessOptions {
  std::map<std::string, std::string> environment;  // set over the test's own environment
  std::filesystem::path stdout_file;                // empty: /dev/null
  std::filesystem::path stderr_file;                // empty: /dev/null; stdout_file: shared
  std::filesystem::path stdin_file;                 // empty: /dev/null
  // Standard output on a pseudo-terminal in raw mode (isatty is true, no "\r" added),
  // read back with Process::terminal_text(); stdout_file is then unused.
  bool stdout_on_terminal = false;
};

class Process {
 public:
  Process(const std::vector<std::string>& argv, const ProcessOptions& options);
  ~Process();  // SIGKILL and reap when still running
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  // Everything written to the pseudo-terminal so far (see ProcessOptions).
  std::string terminal_text();
  void send_signal(int signal) const;
  // The exit status (128 + signal number when killed by a signal), or nothing when the
  // process is still running after timeout.
  std::optional<int> wait_for_exit(std::chrono::milliseconds timeout);
  bool running();

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  int terminal_ = -1;        // the pseudo-terminal's controlling side
  int terminal_child_ = -1;  // its other side, held open so reads never fail with EIO
  std::string terminal_text_;
};

// What a finished run_program printed and how it ended.
struct ProgramRun {
  int exit_code = -1;  // 128 + signal when killed by one; -1 when it outlived the timeout
  std::string out;
  std::string err;
};

// Runs program with args to its end: input on its standard input, environment set over
// the test's own. Killed after timeout.
ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::string& input = {},
                       const std::map<std::string, std::string>& environment = {},
                       std::chrono::seconds timeout = std::chrono::seconds(120));

// Polls every 20 ms until condition() holds or timeout passes; returns the last answer.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

// The whole file, or "" when it cannot be read or is no regular file (links followed).
std::string read_text(const std::filesystem::path& path);

// A TCP port on 127.0.0.1 that was free a moment ago.
int free_loopback_port();

// True when something accepts TCP connections on 127.0.0.1 at port.
bool port_accepts(int port);

}  // namespace bv::testing

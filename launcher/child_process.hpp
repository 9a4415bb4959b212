// launcher/child_process.hpp — programs the launcher starts: the browser opener and the
// desktop notifier, never waited for, and the one whose output it reads, waited for within
// a limit. Any thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace bv::launcher {

// Starts argv[0], looked up on PATH, with the rest as its arguments: no shell, its streams
// on /dev/null, default signal handling. A detached thread reaps it whenever it ends.
// Returns 0, or the errno of the failed start (ENOENT: no such program on PATH).
int start_program(const std::vector<std::string>& argv);

// Runs argv[0] as start_program does, but its standard output into a pipe, and returns what
// it wrote (up to 4 KiB) when it exits with status 0 within limit; nothing when it cannot
// start, fails, or outlives the limit (it is then killed and reaped).
std::optional<std::string> program_output(const std::vector<std::string>& argv, std::chrono::milliseconds limit);

}  // namespace bv::launcher

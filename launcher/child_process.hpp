// launcher/child_process.hpp — programs the launcher starts and never waits for: the
// browser opener and the desktop notifier. Any thread.
#pragma once

#include <string>
#include <vector>

namespace bv::launcher {

// Starts argv[0], looked up on PATH, with the rest as its arguments: no shell, its streams
// on /dev/null, default signal handling. A detached thread reaps it whenever it ends.
// Returns 0, or the errno of the failed start (ENOENT: no such program on PATH).
int start_program(const std::vector<std::string>& argv);

}  // namespace bv::launcher

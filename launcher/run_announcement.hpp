// launcher/run_announcement.hpp — the order of a start's lines: the first server run says
// which module it starts and where the log goes ("🚀 Starting Brackenvolde...", "Server:",
// "Log:") before the main thread says "⏳ Waiting for server...". Any thread.
#pragma once

#include <chrono>

namespace bv::launcher {

// Called by a server run once its opening lines are out, and by its thread when it ends.
void announce_run_started();

// Returns once a run has called announce_run_started, or after limit.
void wait_for_run_announcement(std::chrono::milliseconds limit);

}  // namespace bv::launcher

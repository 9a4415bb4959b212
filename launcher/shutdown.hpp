// launcher/shutdown.hpp — the clean goodbye: once supervision begins, Ctrl-C, SIGTERM and
// SIGHUP all end the launcher with "🛑 Shutting down..." and status 0, whatever the main
// thread is doing. Before that they keep their default effect. Main thread only.
#pragma once

#include <chrono>

namespace bv::launcher {

// From now on a shutdown signal (one already pending included) prints the goodbye and ends
// the process with status 0, from a thread that waits for them. Call once, before any
// thread that does not block them starts.
void take_over_shutdown_signals();

// Sleeps for period; a shutdown signal meanwhile ends the process as above.
void sleep_or_shut_down(std::chrono::milliseconds period);

}  // namespace bv::launcher

// launcher/shutdown.hpp — the clean goodbye: once supervision begins, Ctrl-C, SIGTERM and
// SIGHUP all end the launcher with "🛑 Shutting down..." and status 0. Before that they
// keep their default effect. Main thread only.
#pragma once

#include <chrono>

namespace bv::launcher {

// From now on the shutdown signals wait for sleep_or_shut_down instead of ending the
// process where it stands.
void take_over_shutdown_signals();

// Sleeps for period. After take_over_shutdown_signals, a shutdown signal that arrives
// meanwhile (or already waits) prints the goodbye and ends the process with status 0.
void sleep_or_shut_down(std::chrono::milliseconds period);

}  // namespace bv::launcher

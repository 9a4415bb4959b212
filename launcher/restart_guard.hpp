// launcher/restart_guard.hpp — the brake on a server that asks for a restart on every
// start: at most MAX_RESTARTS restarts within RESTART_WINDOW, and past that a wait before
// each further restart, doubling from FIRST_RESTART_WAIT up to LONGEST_RESTART_WAIT. The
// launcher never ends over restarts: it would free the port. Not thread-safe.
#pragma once

#include <chrono>
#include <deque>

namespace bv::launcher {

inline constexpr int MAX_RESTARTS = 5;
inline constexpr std::chrono::seconds RESTART_WINDOW{60};
inline constexpr std::chrono::seconds FIRST_RESTART_WAIT{1};
inline constexpr std::chrono::seconds LONGEST_RESTART_WAIT{60};

class RestartGuard {
 public:
  using Clock = std::chrono::steady_clock;

  // True, and counts the restart, when fewer than MAX_RESTARTS happened in the
  // RESTART_WINDOW before now; false (nothing counted) otherwise.
  bool allow(Clock::time_point now);

  // Past the limit: how long to wait before the next restart, counted as it begins. Each
  // wait doubles the one before, up to LONGEST_RESTART_WAIT; a restart that allow() lets
  // through starts the doubling again.
  std::chrono::seconds next_wait();

  // Counts a restart that happens after its wait.
  void count(Clock::time_point now) { recent_.push_back(now); }

 private:
  std::chrono::seconds last_wait_{0};
  std::deque<Clock::time_point> recent_;  // the restarts still inside the window, oldest first
};

}  // namespace bv::launcher

// launcher/restart_guard.hpp — the brake on a server that asks for a restart on every
// start: at most MAX_RESTARTS restarts within RESTART_WINDOW. Not thread-safe.
#pragma once

#include <chrono>
#include <deque>

namespace bv::launcher {

inline constexpr int MAX_RESTARTS = 5;
inline constexpr std::chrono::seconds RESTART_WINDOW{60};

class RestartGuard {
 public:
  using Clock = std::chrono::steady_clock;

  // True, and counts the restart, when fewer than MAX_RESTARTS happened in the
  // RESTART_WINDOW before now; false (nothing counted) otherwise.
  bool allow(Clock::time_point now);

 private:
  std::deque<Clock::time_point> recent_;  // the restarts still inside the window, oldest first
};

}  // namespace bv::launcher

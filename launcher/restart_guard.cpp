/*
 * Counts restarts in a sliding window held oldest first, so expiry only pops the front.
 */
#include "launcher/restart_guard.hpp"

#include <algorithm>

namespace bv::launcher {

bool RestartGuard::allow(Clock::time_point now) {
  while (!recent_.empty() && now - recent_.front() >= RESTART_WINDOW) recent_.pop_front();
  if (recent_.size() >= static_cast<std::size_t>(MAX_RESTARTS)) return false;
  recent_.push_back(now);
  last_wait_ = std::chrono::seconds(0);
  return true;
}

std::chrono::seconds RestartGuard::next_wait() {
  // Waits run 1, 2, 4, 8, 16, 32, then 60, as 64 is capped.
  last_wait_ = last_wait_.count() == 0 ? FIRST_RESTART_WAIT : std::min(last_wait_ * 2, LONGEST_RESTART_WAIT);
  return last_wait_;
}

}  // namespace bv::launcher

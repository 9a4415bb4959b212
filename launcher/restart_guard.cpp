#include "launcher/restart_guard.hpp"

namespace bv::launcher {

bool RestartGuard::allow(Clock::time_point now) {
  while (!recent_.empty() && now - recent_.front() >= RESTART_WINDOW) recent_.pop_front();
  if (recent_.size() >= static_cast<std::size_t>(MAX_RESTARTS)) return false;
  recent_.push_back(now);
  return true;
}

}  // namespace bv::launcher

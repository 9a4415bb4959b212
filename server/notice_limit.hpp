// server/notice_limit.hpp — lets at most one notice through per interval: a desktop
// notification, so a sender that keeps posting broken alerts does not bury the desktop; a
// log line, so a flood of refused connections does not fill the log. Thread-safe.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>

namespace bv::server {

class NoticeLimit {
 public:
  using Clock = std::chrono::steady_clock;

  explicit NoticeLimit(Clock::duration interval) : interval_(interval) {}

  // True when a notice may go out at `now`: the first call, or one an interval or
  // more after the last that was let through.
  bool take(Clock::time_point now);

 private:
  const Clock::duration interval_;
  std::mutex mutex_;
  std::optional<Clock::time_point> last_;
};

}  // namespace bv::server

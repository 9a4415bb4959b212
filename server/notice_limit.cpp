/*
 * Compares and records under one lock; a refused call does not extend the wait.
 */
#include "server/notice_limit.hpp"

namespace bv::server {

bool NoticeLimit::take(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (last_ && now - *last_ < interval_) return false;
  last_ = now;
  return true;
}

}  // namespace bv::server

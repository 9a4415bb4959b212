/*
 * A one-way latch: once a run has announced itself, later waits return at once, those after a
 * restart included, since nothing resets the flag.
 */
#include "launcher/run_announcement.hpp"

#include <condition_variable>
#include <mutex>

namespace bv::launcher {
namespace {

struct Announcement {
  std::mutex mutex;
  std::condition_variable changed;
  bool made = false;
};

Announcement& announcement() {
  static Announcement state;
  return state;
}

}  // namespace

void announce_run_started() {
  Announcement& state = announcement();
  {
    const std::lock_guard lock(state.mutex);
    state.made = true;
  }
  state.changed.notify_all();
}

void wait_for_run_announcement(std::chrono::milliseconds limit) {
  Announcement& state = announcement();
  std::unique_lock lock(state.mutex);
  // The predicate covers spurious wakeups and an announcement made before the wait began.
  state.changed.wait_for(lock, limit, [&] { return state.made; });
}

}  // namespace bv::launcher

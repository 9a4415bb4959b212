// server/restart.hpp — a run's restart: the marker the launcher watches, made without
// following a link or waiting on a pipe, then the run stopped; and, as the run ends, the wait
// for the launcher to take the marker. request() on the engine's I/O thread.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace bv::server {

class Restart {
 public:
  // marker: the file the launcher watches; stop_serving stops the run's engine.
  Restart(std::string marker, std::function<void()> stop_serving);

  // Why the restart cannot happen, or nothing once it is on its way (or already was).
  std::optional<std::string> request();

  // After a restart, until the launcher has taken the marker, at most 10 s: the launcher
  // ends when the run it watches ends. Returns at once without one.
  void wait_for_launcher() const;

 private:
  const std::string marker_;
  const std::function<void()> stop_serving_;
  std::atomic<bool> requested_{false};
  std::optional<std::chrono::steady_clock::time_point> marker_created_;
};

}  // namespace bv::server

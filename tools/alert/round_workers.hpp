// tools/alert/round_workers.hpp — threads that stay for a whole run and work through one
// round of independent tasks at a time. Threads made afresh for every round would each
// start with a cold stack, allocator cache and JSON parser, which the kernel and the
// allocator charge for again and again on a long stream.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace bv::alert_tool {

class RoundWorkers {
 public:
  // `threads` counts the calling thread, which works in every round too.
  explicit RoundWorkers(unsigned threads);
  ~RoundWorkers();
  RoundWorkers(const RoundWorkers&) = delete;
  RoundWorkers& operator=(const RoundWorkers&) = delete;

  // Calls task(i) once for every i below count, in any order and on any of the threads;
  // returns when all are done. task must not throw.
  void run(std::size_t count, const std::function<void(std::size_t)>& task);

 private:
  void take_tasks();
  void serve();

  std::mutex mutex_;
  std::condition_variable round_begun_;
  std::condition_variable round_ended_;
  std::uint64_t round_ = 0;  // counts rounds begun, so a thread can tell a new one
  bool stopping_ = false;
  std::size_t busy_ = 0;     // threads still in the round, the caller not counted
  std::size_t count_ = 0;
  const std::function<void(std::size_t)>* task_ = nullptr;
  std::atomic<std::size_t> next_{0};
  std::vector<std::thread> threads_;
};

}  // namespace bv::alert_tool

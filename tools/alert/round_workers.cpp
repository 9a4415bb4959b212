/*
 * Hands out task indices through one atomic counter, which the caller and the waiting threads draw
 * from until it reaches the count. A round is set up under the mutex before the threads wake, and
 * the caller works in it before it waits.
 */
#include "tools/alert/round_workers.hpp"

namespace bv::alert_tool {

RoundWorkers::RoundWorkers(unsigned threads) {
  for (unsigned k = 1; k < threads; ++k) threads_.emplace_back([this] { serve(); });
}

RoundWorkers::~RoundWorkers() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  round_begun_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void RoundWorkers::run(std::size_t count, const std::function<void(std::size_t)>& task) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    count_ = count;
    task_ = &task;
    next_ = 0;
    busy_ = threads_.size();
    ++round_;
  }
  round_begun_.notify_all();
  take_tasks();
  std::unique_lock<std::mutex> lock(mutex_);
  // Even a thread that found no index left must check out, or it could still read count_ and task_
  // while the next round rewrites them.
  round_ended_.wait(lock, [this] { return busy_ == 0; });
}

void RoundWorkers::take_tasks() {
  for (std::size_t i = next_++; i < count_; i = next_++) (*task_)(i);
}

void RoundWorkers::serve() {
  std::uint64_t served = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    round_begun_.wait(lock, [&] { return stopping_ || round_ != served; });
    if (stopping_) return;
    served = round_;
    lock.unlock();
    take_tasks();
    lock.lock();
    if (--busy_ == 0) round_ended_.notify_one();
  }
}

}  // namespace bv::alert_tool

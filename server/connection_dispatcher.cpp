/*
 * Moves each connection from arrived_ to the poller's own waiting list, then to ready_ and a
 * worker, and back through wait() when serve_ returns it. mutex_ guards arrived_, ready_ and the
 * two flags; the waiting list belongs to the poller thread alone, so poll runs without the lock. A
 * stop goes in two steps: stopping_ makes the poller empty its list, then poller_done_ lets the
 * workers end.
 */
#include "server/connection_dispatcher.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "common/socket_flags.hpp"

namespace bv::server {
namespace {

using Clock = std::chrono::steady_clock;

// Rounds up so that the poller does not spin through the last fraction of a millisecond before a
// deadline.
int milliseconds_until(Clock::time_point deadline, Clock::time_point now) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
  return static_cast<int>(std::clamp<decltype(left)>(left, 0, 60'000));
}

}  // namespace

// At least one connection may wait: with a limit of 0 the poller would close each arrival before
// polling it.
ConnectionDispatcher::ConnectionDispatcher(std::size_t worker_count, std::size_t max_waiting, Serve serve)
    : max_waiting_(std::max<std::size_t>(max_waiting, 1)), serve_(std::move(serve)) {
  int ends[2];
  if (::pipe(ends) != 0) throw std::system_error(errno, std::generic_category(), "cannot create a pipe");
  // Non-blocking on both ends: the poller's drain loop stops at an empty pipe, and wake_poller
  // never hangs on a full one.
  for (const int fd : ends) set_nonblocking_and_cloexec(fd);
  wake_read_ = ends[0];
  wake_write_ = ends[1];
  // Started after the pipe ends are stored, because poll_loop reads wake_read_.
  poller_ = std::thread([this] { poll_loop(); });
  workers_.reserve(worker_count);
  for (std::size_t i = 0; i < worker_count; ++i) workers_.emplace_back([this] { work_loop(); });
}

ConnectionDispatcher::~ConnectionDispatcher() {
  shutdown();
  ::close(wake_read_);
  ::close(wake_write_);
}

void ConnectionDispatcher::enqueue(std::function<void()> job) { job(); }

void ConnectionDispatcher::wait(WaitingConnection connection) {
  {
    std::lock_guard lock(mutex_);
    if (!stopping_) {
      arrived_.push_back(connection);
      // Marks the descriptor as handed over, so the check below leaves it open.
      connection.fd = -1;
    }
  }
  if (connection.fd >= 0) {
    ::close(connection.fd);  // the server is stopping: no request has begun on it
    return;
  }
  wake_poller();
}

void ConnectionDispatcher::wake_poller() const {
  const char byte = 0;
  (void)!::write(wake_write_, &byte, 1);  // a full pipe already wakes it
}

void ConnectionDispatcher::shutdown() {
  {
    std::lock_guard lock(mutex_);
    // A repeated call, such as the destructor's after an earlier shutdown, must not join the
    // threads twice.
    if (stopping_) return;
    stopping_ = true;
  }
  wake_poller();
  // The poller goes first: workers wait for the poller_done_ it sets last.
  poller_.join();
  for (std::thread& worker : workers_) worker.join();
}

void ConnectionDispatcher::poll_loop() {
  std::deque<WaitingConnection> waiting;  // oldest first
  std::vector<pollfd> polled;
  for (;;) {
    bool stopping = false;
    {
      std::lock_guard lock(mutex_);
      // Arrivals and stopping_ are read under one lock. wait() adds nothing once stopping_ is set,
      // so a pass that sees it has every connection there will be.
      waiting.insert(waiting.end(), arrived_.begin(), arrived_.end());
      arrived_.clear();
      stopping = stopping_;
    }
    while (waiting.size() > max_waiting_) {
      ::close(waiting.front().fd);
      waiting.pop_front();
    }
    if (stopping) {
      // A kept connection has had its answers; a new one was taken for a request its
      // client has sent or is sending to this run, so it is still awaited until its
      // deadline.
      std::erase_if(waiting, [](const WaitingConnection& connection) {
        if (connection.served == 0) return false;
        ::close(connection.fd);
        return true;
      });
      if (waiting.empty()) break;
    }
    Clock::time_point now = Clock::now();
    auto next_deadline = now + std::chrono::minutes(1);
    // Slot 0 is the pipe, so waiting[i] is polled[i + 1]; the list must not change until the loop
    // below has matched them.
    polled.assign(1, pollfd{wake_read_, POLLIN, 0});
    for (const WaitingConnection& connection : waiting) {
      polled.push_back(pollfd{connection.fd, POLLIN, 0});
      next_deadline = std::min(next_deadline, connection.deadline);
    }
    if (::poll(polled.data(), static_cast<nfds_t>(polled.size()), milliseconds_until(next_deadline, now)) < 0) {
      if (errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(10));  // out of memory
      continue;
    }
    // Drained before the next pass takes arrivals: a byte written after this stays in the pipe and
    // wakes the next poll, so no arrival is missed.
    if (polled[0].revents != 0) {
      char drained[256];
      while (::read(wake_read_, drained, sizeof drained) > 0) {
      }
    }
    now = Clock::now();
    std::vector<WaitingConnection> readable;
    std::deque<WaitingConnection> still_waiting;
    for (std::size_t i = 0; i < waiting.size(); ++i) {
      // Tested before the deadline, so a request that arrives just as time runs out is still
      // served.
      if (polled[i + 1].revents != 0) {
        readable.push_back(waiting[i]);  // bytes, or the client's close: a worker sees which
      } else if (now >= waiting[i].deadline) {
        ::close(waiting[i].fd);  // nothing unread, so the client gets a plain close
      } else {
        still_waiting.push_back(waiting[i]);
      }
    }
    waiting.swap(still_waiting);
    std::lock_guard lock(mutex_);
    ready_.insert(ready_.end(), readable.begin(), readable.end());
    for (std::size_t i = 0; i < readable.size(); ++i) ready_changed_.notify_one();
  }
  // Set under the lock, so a worker about to sleep cannot miss the change.
  std::lock_guard lock(mutex_);
  poller_done_ = true;
  ready_changed_.notify_all();
}

void ConnectionDispatcher::work_loop() {
  for (;;) {
    WaitingConnection connection;
    {
      std::unique_lock lock(mutex_);
      ready_changed_.wait(lock, [this] { return !ready_.empty() || poller_done_; });
      // Woken with nothing ready means the poller is done; connections still queued are served
      // first.
      if (ready_.empty()) return;
      connection = ready_.front();
      ready_.pop_front();
    }
    // Runs without the lock, so workers serve side by side. During a stop, wait() closes a
    // connection that is returned here.
    if (std::optional<WaitingConnection> kept = serve_(connection)) wait(*kept);
  }
}

}  // namespace bv::server

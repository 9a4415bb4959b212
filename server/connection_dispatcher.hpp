// server/connection_dispatcher.hpp — hands connections to workers only once they have
// something to read. One thread polls every open connection that waits for a request (just
// accepted, or kept open after an answer); a connection whose bytes arrive goes to the next
// free worker, one that stays silent past its deadline is closed. Idle connections thus
// cost a descriptor each and never a worker, so they cannot queue ahead of an alert.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <httplib.h>

namespace bv::server {

// A connection between requests.
struct WaitingConnection {
  int fd = -1;
  std::chrono::steady_clock::time_point deadline;  // closed when nothing has come by then
  std::size_t served = 0;                          // requests it has carried so far
};

class ConnectionDispatcher final : public httplib::TaskQueue {
 public:
  // Serves a connection that has bytes to read, on a worker; returns it when it is kept
  // open for another request, and it waits here again.
  using Serve = std::function<std::optional<WaitingConnection>(WaitingConnection)>;

  // max_waiting: past this many silent connections the oldest is closed, so that descriptors
  // are left for the connections that carry requests.
  ConnectionDispatcher(std::size_t worker_count, std::size_t max_waiting, Serve serve);
  ~ConnectionDispatcher() override;
  ConnectionDispatcher(const ConnectionDispatcher&) = delete;
  ConnectionDispatcher& operator=(const ConnectionDispatcher&) = delete;

  // The HTTP library's job for a connection it accepted: run at once on the accepting
  // thread; it only hands the connection to wait().
  void enqueue(std::function<void()> job) override;
  // Called as the server stops: a connection that has carried no request yet is still
  // served when its request arrives before its deadline (its client sent it to this run);
  // kept connections are closed, and the workers finish what they serve.
  void shutdown() override;

  void wait(WaitingConnection connection);

 private:
  void poll_loop();
  void work_loop();
  void wake_poller() const;

  std::size_t max_waiting_;
  Serve serve_;
  int wake_read_ = -1;  // a pipe: a byte on it makes the poller look at new arrivals
  int wake_write_ = -1;

  std::mutex mutex_;
  std::vector<WaitingConnection> arrived_;  // handed over, not yet polled
  std::deque<WaitingConnection> ready_;     // bytes to read, for the next free worker
  std::condition_variable ready_changed_;
  bool stopping_ = false;     // no connection waits any more
  bool poller_done_ = false;  // nothing more becomes ready: workers end once ready_ is empty

  std::thread poller_;
  std::vector<std::thread> workers_;
};

}  // namespace bv::server

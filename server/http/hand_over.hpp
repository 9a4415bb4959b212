// server/http/hand_over.hpp — open connections passed from a run that stops to the next run in
// the same process, so that a restart closes none of them: kept-alive clients, and clients
// halfway through a request, carry on with the next run. Safe from any thread.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace bv::server::http {

// A connected socket and what was read from it but not yet answered.
struct HandedConnection {
  int fd = -1;
  bool ipv6 = false;
  std::string bytes;        // the start of its next request, possibly all of it
  std::size_t served = 0;   // requests it has carried so far
};

class HandOver {
 public:
  using Taker = std::function<void(HandedConnection)>;

  HandOver() = default;
  ~HandOver();  // closes what nobody took
  HandOver(const HandOver&) = delete;
  HandOver& operator=(const HandOver&) = delete;

  // To the run that takes connections now, or kept for the next one.
  void give(HandedConnection connection);
  // From now until close_taker, every connection given goes to taker (called under a lock:
  // it must only queue the connection for its run), those kept first.
  void open_taker(Taker taker);
  void close_taker();

 private:
  std::mutex mutex_;
  Taker taker_;
  std::deque<HandedConnection> kept_;
};

// The one hand-over of the process: the runs the launcher hosts one after another.
HandOver& process_hand_over();

}  // namespace bv::server::http

/*
 * Passes each connection given to the open taker, or queues it until one opens; one mutex guards
 * both the taker and the queue.
 */
#include "server/http/hand_over.hpp"

#include <unistd.h>

#include <utility>

namespace bv::server::http {

HandOver::~HandOver() {
  for (const HandedConnection& connection : kept_) ::close(connection.fd);
}

void HandOver::give(HandedConnection connection) {
  std::lock_guard lock(mutex_);
  if (taker_) return taker_(std::move(connection));
  kept_.push_back(std::move(connection));
}

void HandOver::open_taker(Taker taker) {
  std::lock_guard lock(mutex_);
  taker_ = std::move(taker);
  // The lock is still held, so a connection given meanwhile waits and reaches the taker after
  // those kept.
  for (HandedConnection& connection : kept_) taker_(std::move(connection));
  kept_.clear();
}

void HandOver::close_taker() {
  std::lock_guard lock(mutex_);
  taker_ = nullptr;
}

HandOver& process_hand_over() {
  // Never destroyed: a run may still give to it while the process exits.
  static HandOver* const hand_over = new HandOver;
  return *hand_over;
}

}  // namespace bv::server::http

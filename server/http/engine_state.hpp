// server/http/engine_state.hpp — what the listeners and connections of one engine share. On
// the engine's I/O thread, but for handler and limits, which a parsing thread reads too.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include "server/http/connection_list.hpp"
#include "server/http/hand_over.hpp"
#include "server/http/limits.hpp"
#include "server/http/listener.hpp"
#include "server/http/request_handler.hpp"

namespace bv::server::http {

using WorkGuard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;

// Threads for the bodies too large to parse on the I/O thread, started at the first one so
// that a run that never gets one has none. post() on the I/O thread only.
class ParsingThreads {
 public:
  explicit ParsingThreads(unsigned threads) : threads_(threads) {}
  ~ParsingThreads() {
    if (pool_) pool_->join();  // the jobs already posted are done first
  }
  ParsingThreads(const ParsingThreads&) = delete;
  ParsingThreads& operator=(const ParsingThreads&) = delete;

  template <class Job>
  void post(Job&& job) {
    if (!pool_) pool_.emplace(threads_);
    boost::asio::post(*pool_, std::forward<Job>(job));
  }

 private:
  const unsigned threads_;
  std::optional<boost::asio::thread_pool> pool_;
};

struct EngineState {
  EngineState(RequestHandler& handler, HttpLimits limits, HandOver* hand_over);

  // A connection accepted, or handed over with bytes already read, served from now on
  // unless the handler refuses it (refused_at_once).
  void serve(boost::asio::ip::tcp::socket socket, bool ipv6, std::size_t served, std::string_view bytes);
  void accepted(int fd, bool ipv6);
  void adopt(HandedConnection handed);
  bool refused_at_once(boost::asio::ip::tcp::socket& socket);
  bool add_listener(int fd, bool ipv6);
  void stop();

  RequestHandler& handler;
  const HttpLimits limits;
  HandOver* const hand_over;
  boost::asio::io_context io{1};
  std::optional<WorkGuard> running{boost::asio::make_work_guard(io)};
  ParsingThreads parsing;  // after io: its jobs post their answers there
  ConnectionList connections{io, limits.max_connections};
  std::vector<std::unique_ptr<Listener>> listeners;
  const Listener::Events listener_events;
  bool stopping = false;
};

}  // namespace bv::server::http

// server/http/connection_list.hpp — the open connections of one engine, oldest first, under a
// cap, with the one timer that looks at all their deadlines. On the engine's I/O thread only.
#pragma once

#include <cstddef>
#include <list>
#include <memory>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

namespace bv::server::http {

class Connection;

class ConnectionList {
 public:
  // max_connections 0: from the descriptor limit, which is raised first where the system
  // allows, less what the process needs for itself.
  ConnectionList(boost::asio::io_context& io, std::size_t max_connections);

  // Lists connection and watches its deadlines; past the cap, closes the oldest connection
  // without a whole request.
  void add(const std::shared_ptr<Connection>& connection);
  // Takes a closed or handed-over connection off the list.
  void forget(Connection& connection);
  // Closes the oldest connection without a whole request, if there is one: accept has run
  // out of descriptors, or the cap is passed.
  void close_oldest_incomplete();
  // The engine stops: each connection is told (Connection::on_stop), and the timer ends
  // once the last one is gone.
  void stop();

 private:
  void arm_sweep();
  void sweep_now();

  std::list<std::shared_ptr<Connection>> connections_;  // oldest first
  const std::size_t max_connections_;
  boost::asio::steady_timer sweep_;
  bool sweep_armed_ = false;
  bool stopping_ = false;
};

}  // namespace bv::server::http

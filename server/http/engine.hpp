// server/http/engine.hpp — HTTP/1.1 on loopback, event-driven: one I/O thread reads, parses
// (Beast's strict parser) and writes every connection, so a connection costs no thread
// while it waits and takes none until its whole request has arrived. Bodies too large to
// parse in passing go to a small pool, so one cannot hold up the I/O thread. Every byte
// and every second a client can take is bounded (limits.hpp). What a request means is the
// RequestHandler's to decide (request_handler.hpp).
#pragma once

#include <memory>
#include <vector>

#include "server/http/limits.hpp"
#include "server/http/request_handler.hpp"

namespace bv::server::http {

class HandOver;
struct EngineState;

class Engine {
 public:
  // hand_over: where open connections go when the engine stops, and where it takes those
  // an earlier run left; nothing: connections are answered and closed as it stops.
  explicit Engine(RequestHandler& handler, HttpLimits limits = {}, HandOver* hand_over = nullptr);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Binds 127.0.0.1:port itself, close-on-exec, with SO_REUSEADDR and without
  // SO_REUSEPORT (so no other process can share the port). False, errno set, on failure.
  bool bind_loopback(int port);

  // Accepts from listening sockets it does not own (the launcher's, kept across runs): from
  // duplicates, which it closes as it stops; the sockets themselves stay listening, so
  // connections waiting in their backlog are left to the next run. False, errno set, when
  // one cannot be duplicated or is not a TCP socket.
  bool adopt_listening_sockets(const std::vector<int>& fds);

  // Serves in the calling thread until stop() has been called and every connection has been
  // answered, handed over or closed.
  void run();

  // Stops accepting at once (the port is freed when the socket is the engine's own). With a
  // hand-over, every connection that is not being answered goes to it at once, bytes
  // already read included, and the others once answered; without, kept connections close
  // and each request under way is still served. On the I/O thread only.
  void stop();

 private:
  std::unique_ptr<EngineState> state_;
};

}  // namespace bv::server::http

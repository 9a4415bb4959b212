// server/http_engine.hpp — HTTP/1.1 on loopback, event-driven: one I/O thread reads, parses
// (Beast's strict parser) and writes every connection, so a connection costs no thread
// while it waits and takes none until its whole request has arrived. Bodies too large to
// parse in passing go to a small pool, so one cannot hold up the I/O thread. Every byte
// and every second a client can take is bounded.
// The handler is called on the I/O thread, except on_body for a large body (a pool thread).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bv::server {

class HandOver;

struct HttpLimits {
  std::chrono::milliseconds idle_limit{2000};    // for a request to start, on a new or kept connection
  std::chrono::milliseconds header_limit{3000};  // request line and headers, from their first byte
  std::chrono::milliseconds body_limit{5000};    // the body, from the end of the headers
  std::chrono::milliseconds write_limit{5000};   // an answer, from its start
  std::chrono::milliseconds linger_limit{1000};  // draining what a client sends after the last answer
  // Past its first second, a body that arrives slower than this is cut off with 408.
  std::size_t min_body_bytes_per_second = 1024;
  std::size_t max_header_bytes = std::size_t{64} << 10;  // request line and headers together
  std::size_t max_target_bytes = 8192;
  std::size_t max_body_bytes = std::size_t{1} << 20;       // decoded: unchunked, inflated
  std::size_t max_body_wire_bytes = std::size_t{3} << 20;  // as sent, chunk framing included
  // Drained after the last answer, so that a client still sending its body can read that
  // answer rather than have the connection reset under it.
  std::size_t max_linger_bytes = std::size_t{64} << 20;
  std::size_t max_requests_per_connection = 100;
  // A body up to this size is parsed on the I/O thread: a hand-off would cost more.
  std::size_t inline_body_bytes = std::size_t{16} << 10;
  // Threads that parse larger bodies; 0: one per core, at most 4.
  unsigned parsing_threads = 0;
  // Past this many open connections the oldest one without a whole request is closed;
  // 0: from the descriptor limit, which is raised first where the system allows.
  std::size_t max_connections = 0;
};

// What the handler knows of a request once its request line and headers are in.
struct RequestHead {
  std::string method;  // "" when the request line could not be read
  std::string path;    // the target without its query
  std::string host;    // the first Host, "" when there is none
  std::string origin;  // the first Origin, "" when there is none
  int host_count = 0;
  int origin_count = 0;
  bool proxied = false;  // it carries a header a proxy adds (request_guard.hpp)
  // The account at the other end of the connection, or why the system could not tell.
  std::optional<uid_t> peer_uid;
  std::string peer_error;
};

struct Answer {
  int status = 200;
  std::string content_type;  // none with an empty body
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // Allow, Location
  std::string reason;  // why, for an error status
};

// status with the JSON body {"error": reason}, as every error answer goes out.
Answer refusal(int status, const std::string& reason);

class RequestHandler {
 public:
  virtual ~RequestHandler() = default;
  // The request line and headers have arrived: the answer, or nothing to have the body
  // read (its framing checked, decoded and bounded) and passed to on_body.
  virtual std::optional<Answer> on_head(const RequestHead& head) = 0;
  virtual Answer on_body(const RequestHead& head, std::string body) = 0;
  // Every answer with an error status, the engine's own included, before it goes out.
  virtual void on_refusal(const RequestHead& head, int status, const std::string& reason) = 0;
};

class HttpEngine {
 public:
  // hand_over: where open connections go when the engine stops, and where it takes those
  // an earlier run left; nothing: connections are answered and closed as it stops.
  explicit HttpEngine(RequestHandler& handler, HttpLimits limits = {}, HandOver* hand_over = nullptr);
  ~HttpEngine();
  HttpEngine(const HttpEngine&) = delete;
  HttpEngine& operator=(const HttpEngine&) = delete;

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

  class Impl;  // known to http_engine.cpp only

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace bv::server

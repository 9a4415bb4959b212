// server/http_server.hpp — the HTTP library's server with every byte and every second a
// client can take bounded, and with nothing of a refused request ever read as another one.
// A connection takes a worker thread from a pool only while a request of it is being read
// or answered (ConnectionDispatcher); handlers run on that worker.
// The server's error, exception and post-routing handlers are its own: callers set routes,
// a pre-routing handler and a refusal logger only.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include <httplib.h>

#include "server/connection_dispatcher.hpp"

namespace bv::server {

class ClientStream;

struct HttpLimits {
  std::chrono::milliseconds idle_limit{2000};    // for a request to start, on a new or kept connection
  std::chrono::milliseconds header_limit{3000};  // request line and headers, from their first byte
  std::chrono::milliseconds body_limit{5000};    // the body, from the end of the headers
  std::chrono::milliseconds write_limit{5000};   // each write of an answer
  std::chrono::milliseconds linger_limit{1000};  // draining what a client sends after the last answer
  std::size_t max_header_bytes = std::size_t{64} << 10;
  std::size_t max_body_bytes = std::size_t{1} << 20;       // decoded: unchunked, inflated
  std::size_t max_body_wire_bytes = std::size_t{3} << 20;  // as sent, chunk framing included
  // Drained after the last answer, so that a client still sending its body can read that
  // answer rather than have the connection reset under it.
  std::size_t max_linger_bytes = std::size_t{64} << 20;
  std::size_t max_requests_per_connection = 100;
  // Enough that a handful of slow clients, each cut off by the limits above, leave workers
  // free; connections whose requests have begun queue for them. Idle ones take none.
  std::size_t worker_count = 64;
};

// A request body as read_body found it.
struct RequestBody {
  int status = 200;  // 200, or the status to refuse the request with
  std::string text;  // the decoded body; for a refusal, why
};

class HttpServer : public httplib::Server {
 public:
  // The listening socket it binds is close-on-exec and has SO_REUSEADDR but not
  // SO_REUSEPORT (the library's default), so no other process can share its port.
  explicit HttpServer(HttpLimits limits = {});

  // Binds 127.0.0.1:port and listens with room for connections that arrive together: with
  // the library's backlog of 5, the sixth is dropped and its client retries a second later.
  bool bind_loopback(int port);

  // Serves on a listening socket it does not own (the launcher's, kept across runs) in
  // place of bind_loopback: it accepts from a duplicate, which it may close, and never
  // shuts the socket down, so connections waiting in its backlog are left to the next
  // run. False, errno set, when fd cannot be duplicated.
  bool adopt_listening_socket(int fd);

  // Stops taking connections and returns at once; listen_after_bind returns once the
  // connections already taken have been served. The port stays with the launcher's
  // socket when adopted; a socket of its own is closed and the port freed.
  void stop_accepting();

  // After listen_after_bind has returned: closes the duplicate adopt_listening_socket made.
  void release_adopted_socket();

  // The whole decoded body of the request a content-reader handler is answering: chunked
  // framing removed, gzip, deflate and br inflated, at most max_body_bytes. A request
  // without Content-Length or Transfer-Encoding has an empty body (the library would
  // read until the client closes). Refusals: 400 (bad framing or Content-Length), 408
  // (too slow), 413 (as soon as the limit is passed), 415 (unknown Content-Encoding),
  // 501 (a Transfer-Encoding other than chunked). Only a body read to its end lets the
  // connection serve another request; call it from a handler's thread only.
  RequestBody read_body(const httplib::Request& request, const httplib::ContentReader& reader) const;

  // Answers status with the JSON body {"error": reason}. Every error answer, the library's
  // own included, goes out this way and ends its connection.
  static void refuse(httplib::Response& response, int status, const std::string& reason);

  // Called on the worker's thread for every error answer, before it goes out.
  using RefusalLogger = std::function<void(const httplib::Request&, int status, const std::string& reason)>;
  void set_refusal_logger(RefusalLogger logger) { refusal_logger_ = std::move(logger); }

 private:
  // Takes an accepted connection to the dispatcher. Each request gets its deadlines and byte
  // budgets; an answer with an error status, or one that leaves part of its request
  // unread, ends the connection, so what is left of that request can never be taken for
  // the next one.
  bool process_and_close_socket(socket_t sock) override;
  // Serves requests of a connection that has bytes to read; returns it when it stays open
  // and nothing of its next request has come yet.
  std::optional<WaitingConnection> serve(WaitingConnection connection);
  void refuse_request_line(ClientStream& stream) const;

  HttpLimits limits_;
  ConnectionDispatcher* dispatcher_ = nullptr;  // the library owns it while it listens
  RefusalLogger refusal_logger_;
  int adopted_ = -1;  // the duplicate of an adopted socket, until released
};

}  // namespace bv::server

#include "server/http_server.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <exception>

#include "common/file_text.hpp"
#include "common/json_text.hpp"
#include "server/client_stream.hpp"

namespace bv::server {
namespace {

using Clock = ClientStream::Clock;

constexpr int LISTEN_BACKLOG = 128;
// How long a run on an adopted socket may go on accepting after stop_accepting.
constexpr std::chrono::milliseconds ACCEPT_POLL_INTERVAL{100};

// What the server knows of the request it is answering.
struct Exchange {
  bool headers_read = false;   // the request line and headers were read whole
  bool body_declared = false;  // Content-Length above 0, or Transfer-Encoding
  bool body_read = false;      // read_body took it to its end
  bool keep_open = false;      // the connection may carry another request
  std::string refusal;         // the reason of an error answer
};

// The connection the calling worker serves; handlers run on that worker.
struct ActiveConnection {
  ClientStream* stream = nullptr;
  Exchange* exchange = nullptr;
};
thread_local ActiveConnection active;

void set_socket_flag(int fd, int level, int option) {
  const int yes = 1;
  ::setsockopt(fd, level, option, &yes, sizeof yes);
}

void listening_socket_options(socket_t fd) {
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  set_socket_flag(fd, SOL_SOCKET, SO_REUSEADDR);  // a restarted run binds despite TIME_WAIT
}

bool declares_body(const httplib::Request& request) {
  if (request.has_header("Transfer-Encoding")) return true;
  return request.has_header("Content-Length") && request.get_header_value("Content-Length") != "0";
}

// For the answers the library makes by itself, before any handler runs.
std::string status_reason(int status) {
  switch (status) {
    case 400: return "request cannot be read";
    case 404: return "no such page";
    case 405: return "method not allowed";
    case 408: return "request did not arrive in time";
    case 413: return "request is too large";
    case 414: return "request line is too long";
    case 415: return "unsupported Content-Encoding";
    case 416: return "range not satisfiable";
    case 417: return "expectation failed";
    default: return "request failed with status " + std::to_string(status);
  }
}

// Past this many silent connections the oldest is closed, so that accept always finds a
// descriptor for the next one; the limit is raised first where the system allows.
std::size_t waiting_connection_limit() {
  constexpr rlim_t WANTED = 8192;
  constexpr rlim_t KEPT_FREE = 256;  // files, the log, pipes, the connections being served
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 512;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < WANTED) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? WANTED : std::min(WANTED, limit.rlim_max);
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  const rlim_t open = limit.rlim_cur == RLIM_INFINITY ? WANTED : limit.rlim_cur;
  return static_cast<std::size_t>(open > 2 * KEPT_FREE ? open - KEPT_FREE : open / 2);
}

std::string seconds_text(std::chrono::milliseconds limit) {
  return std::to_string(limit.count() / 1000) + " s";
}

}  // namespace

HttpServer::HttpServer(HttpLimits limits) : limits_(limits) {
  new_task_queue = [this] {
    dispatcher_ = new ConnectionDispatcher(limits_.worker_count, waiting_connection_limit(),
                                           [this](WaitingConnection connection) { return serve(connection); });
    return dispatcher_;
  };
  set_socket_options(listening_socket_options);
  // Advertised in Keep-Alive answers; the loop below enforces them.
  set_keep_alive_timeout(std::chrono::duration_cast<std::chrono::seconds>(limits_.idle_limit).count());
  set_keep_alive_max_count(limits_.max_requests_per_connection);
  set_payload_max_length(limits_.max_body_bytes);

  set_error_handler(HandlerWithResponse([this](const httplib::Request&, httplib::Response& response) {
    if (!response.body.empty()) return HandlerResponse::Handled;  // refused by a handler
    std::string reason = status_reason(response.status);
    // The library says 400 for every request line or header it could not read; say
    // when it was one of the limits.
    const ClientStream::ReadEnd read_end =
        active.stream != nullptr ? active.stream->read_end() : ClientStream::ReadEnd::none;
    if (response.status == 400 && read_end == ClientStream::ReadEnd::deadline) {
      response.status = 408;
      reason = "request headers did not arrive within " + seconds_text(limits_.header_limit);
    } else if (response.status == 400 && read_end == ClientStream::ReadEnd::budget) {
      response.status = 431;
      reason = "request headers take more than " + size_text(limits_.max_header_bytes);
    }
    refuse(response, response.status, reason);
    return HandlerResponse::Handled;
  }));
  set_exception_handler([](const httplib::Request&, httplib::Response& response, std::exception_ptr error) {
    std::string what = "unknown error";
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    refuse(response, 500, "internal error: " + what);
  });
  // Runs as every answer goes out, the library's own refusals included.
  set_post_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
    Exchange* exchange = active.exchange;
    if (exchange == nullptr) return;
    const bool body_left = exchange->body_declared && !exchange->body_read;
    exchange->keep_open = response.status < 400 && !body_left;
    if (!exchange->keep_open) response.set_header("Connection", "close");
    if (response.status >= 400 && refusal_logger_) {
      refusal_logger_(request, response.status,
                      exchange->refusal.empty() ? status_reason(response.status) : exchange->refusal);
    }
  });
}

bool HttpServer::bind_loopback(int port) {
  // Listening again on a listening socket only changes its backlog.
  return bind_to_port("127.0.0.1", port) && ::listen(svr_sock_, LISTEN_BACKLOG) == 0;
}

bool HttpServer::adopt_listening_socket(int fd) {
  const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (own < 0) return false;
  adopted_ = own;
  svr_sock_ = own;
  // The accept loop then polls the socket and looks at svr_sock_ between polls, which is
  // how stop_accepting ends it without shutting the socket down.
  set_idle_interval(ACCEPT_POLL_INTERVAL);
  return true;
}

void HttpServer::stop_accepting() {
  if (adopted_ < 0) return stop();
  // Seen by the accept loop within ACCEPT_POLL_INTERVAL, or by its next accept, which
  // then fails on the invalid descriptor instead of taking a connection.
  svr_sock_ = INVALID_SOCKET;
}

void HttpServer::release_adopted_socket() {
  // A loop that ended on an accept error has closed it itself and left svr_sock_ as it was.
  if (adopted_ >= 0 && svr_sock_ == INVALID_SOCKET) ::close(adopted_);
  adopted_ = -1;
}

void HttpServer::refuse(httplib::Response& response, int status, const std::string& reason) {
  response.status = status;
  response.set_content(to_json_text(JsonValue{{"error", reason}}, JsonStyle::compact), "application/json");
  if (active.exchange != nullptr) active.exchange->refusal = reason;
}

bool HttpServer::process_and_close_socket(socket_t sock) {
  // There is a moment between accept and here; the launcher starts a browser rarely.
  ::fcntl(sock, F_SETFD, FD_CLOEXEC);
  // Headers and body go out in separate writes: without this, Nagle's algorithm and the
  // client's delayed ACK hold every answer for tens of milliseconds.
  set_socket_flag(sock, IPPROTO_TCP, TCP_NODELAY);
  dispatcher_->wait({sock, Clock::now() + limits_.idle_limit, 0});
  return true;
}

std::optional<WaitingConnection> HttpServer::serve(WaitingConnection connection) {
  ClientStream stream(connection.fd, limits_.write_limit);
  Exchange exchange;
  active = {&stream, &exchange};
  const std::function<bool()> stopping = [this] { return svr_sock_ == INVALID_SOCKET; };
  // A connection taken before a stop still gets its first request answered: its client
  // sent that request to this run. Only waiting for a further one ends with the stop.
  const std::function<bool()> never = [] { return false; };

  bool kept = false;
  for (std::size_t& served = connection.served; served < limits_.max_requests_per_connection;) {
    if (!stream.wait_for_data(Clock::now() + limits_.idle_limit, served == 0 ? never : stopping)) break;
    stream.limit_reads(Clock::now() + limits_.header_limit, limits_.max_header_bytes);
    exchange = {};
    const bool last = served + 1 == limits_.max_requests_per_connection || stopping();
    bool client_closes = false;
    const bool answered = process_request(stream, last, client_closes, [&](httplib::Request& request) {
      exchange.headers_read = true;
      exchange.body_declared = declares_body(request);
      // Ranges are defined for GET only (RFC 9110, 14.2); on another method they would cut
      // or refuse the answer of a request already acted on.
      if (request.method != "GET") request.ranges.clear();
      stream.limit_reads(Clock::now() + limits_.body_limit, limits_.max_body_wire_bytes);
    });
    ++served;
    if (!answered && !exchange.headers_read) refuse_request_line(stream);
    if (!answered || client_closes || last || !exchange.keep_open) break;
    // A pipelined request is served at once; otherwise the connection waits off the pool.
    if (!stream.has_buffered_data()) {
      kept = true;
      break;
    }
  }
  active = {};
  if (kept && !stopping()) {
    return WaitingConnection{stream.release(), Clock::now() + limits_.idle_limit, connection.served};
  }
  stream.close_lingering(limits_.linger_limit, limits_.max_linger_bytes);
  return std::nullopt;
}

// The library gives up on a request line cut off by its byte budget or deadline without
// an answer; the client is told which limit it met, as for headers.
void HttpServer::refuse_request_line(ClientStream& stream) const {
  std::string status_line;
  std::string reason;
  if (stream.read_end() == ClientStream::ReadEnd::budget) {
    status_line = "414 URI Too Long";
    reason = "request line takes more than " + size_text(limits_.max_header_bytes);
  } else if (stream.read_end() == ClientStream::ReadEnd::deadline) {
    status_line = "408 Request Timeout";
    reason = "request headers did not arrive within " + seconds_text(limits_.header_limit);
  } else {
    return;  // the client closed: nobody to tell
  }
  const std::string body = to_json_text(JsonValue{{"error", reason}}, JsonStyle::compact);
  const std::string answer = "HTTP/1.1 " + status_line +
                             "\r\nContent-Type: application/json\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  stream.write(answer.data(), answer.size());
}

RequestBody HttpServer::read_body(const httplib::Request& request,
                                  const httplib::ContentReader& reader) const {
  Exchange& exchange = *active.exchange;
  const std::string transfer_encoding = request.get_header_value("Transfer-Encoding");
  const bool chunked = ::strcasecmp(transfer_encoding.c_str(), "chunked") == 0;
  if (!transfer_encoding.empty() && !chunked) {
    return {501, "Transfer-Encoding " + transfer_encoding + " is not supported"};
  }
  const std::string encoding = request.get_header_value("Content-Encoding");
  if (!(encoding.empty() || encoding == "identity" || encoding == "gzip" || encoding == "deflate" ||
        encoding == "br")) {
    return {415, "Content-Encoding " + encoding + " is not supported"};
  }
  const std::string too_large = "body is larger than " + size_text(limits_.max_body_bytes);
  if (!chunked) {
    if (request.get_header_value_count("Content-Length") > 1) return {400, "more than one Content-Length"};
    const std::string length_text = request.get_header_value("Content-Length");
    std::size_t length = 0;
    const char* end = length_text.data() + length_text.size();
    const auto [stop, error] = std::from_chars(length_text.data(), end, length);
    if (!length_text.empty() && (stop != end || (error != std::errc() && error != std::errc::result_out_of_range))) {
      return {400, "Content-Length is not a number"};
    }
    if (error == std::errc::result_out_of_range || length > limits_.max_body_bytes) return {413, too_large};
    if (length == 0) {
      exchange.body_read = true;
      return {};
    }
  }

  std::string body;
  bool over_limit = false;
  const bool complete = reader([&](const char* data, std::size_t size) {
    if (size > limits_.max_body_bytes - body.size()) {
      over_limit = true;
      return false;
    }
    body.append(data, size);
    return true;
  });
  if (complete) {
    exchange.body_read = true;
    return {200, std::move(body)};
  }
  if (over_limit) return {413, too_large};
  switch (active.stream->read_end()) {
    case ClientStream::ReadEnd::deadline:
      return {408, "body did not arrive within " + seconds_text(limits_.body_limit)};
    case ClientStream::ReadEnd::budget:
      return {413, "body takes more than " + size_text(limits_.max_body_wire_bytes) + " with its framing"};
    case ClientStream::ReadEnd::closed:
    case ClientStream::ReadEnd::failed:
      return {400, "the connection ended before the body did"};
    case ClientStream::ReadEnd::none:
      break;
  }
  return {400, "body framing or compression is broken"};
}

}  // namespace bv::server

// tests/support/http_client.hpp — a small blocking HTTP/1.1 client on plain sockets, for
// tests that talk to the server as a sender or a browser would. Every wait is bounded. By
// default each request opens its own connection; with keep-alive one connection carries
// them all, and a request it cannot complete fails rather than being sent again.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bv::testing {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpAnswer {
  int status = 0;
  Headers headers;
  std::string body;
  // The first value of a header, by name in any case; "" when absent.
  std::string header(std::string_view name) const;
};

enum class HttpError { none, connection, answer };

class HttpResult {
 public:
  HttpResult(HttpError error) : error_(error) {}  // NOLINT: a failure converts
  HttpResult(HttpAnswer answer) : answer_(std::move(answer)) {}  // NOLINT: so does an answer
  operator bool() const { return error_ == HttpError::none; }  // NOLINT: as a test reads it
  const HttpAnswer* operator->() const { return &answer_; }
  const HttpAnswer& operator*() const { return answer_; }
  // connection: nothing accepted the connection; answer: connected, but no whole answer.
  HttpError error() const { return error_; }

 private:
  HttpError error_ = HttpError::none;
  HttpAnswer answer_;
};

class HttpClient {
 public:
  // host: a numeric address, "127.0.0.1" or "::1".
  HttpClient(std::string host, int port);
  ~HttpClient();
  HttpClient(HttpClient&& other) noexcept;
  HttpClient& operator=(HttpClient&&) = delete;
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  void set_connection_timeout(int seconds) { connect_seconds_ = seconds; }
  void set_read_timeout(int seconds) { read_seconds_ = seconds; }
  void set_keep_alive(bool keep) { keep_alive_ = keep; }
  // Nagle's algorithm off, so that the body of a request never waits for an acknowledgement.
  void set_tcp_nodelay(bool on) { no_delay_ = on; }

  // Host is 127.0.0.1:port unless headers name one.
  HttpResult get(const std::string& path, const Headers& headers = {});
  HttpResult post(const std::string& path, const std::string& body, const std::string& content_type);
  HttpResult post(const std::string& path, const Headers& headers, const std::string& body,
                  const std::string& content_type);
  HttpResult request(const std::string& method, const std::string& path, const Headers& headers,
                     const std::string& body);

  // The connection kept open, or -1.
  int kept_fd() const { return fd_; }

 private:
  bool connect_now();
  void close_now();

  std::string host_;
  int port_;
  int connect_seconds_ = 5;
  int read_seconds_ = 10;
  bool keep_alive_ = false;
  bool no_delay_ = false;
  int fd_ = -1;
  std::string pending_;  // bytes read past the last answer
};

}  // namespace bv::testing

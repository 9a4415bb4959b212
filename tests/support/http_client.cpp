/*
 * Sends one HTTP/1.1 request at a time over a non-blocking socket and reads the answer, with poll
 * and a deadline bounding each wait. A request connects if no descriptor is open, sends head and
 * body, skips interim answers, parses the head and then takes the body by its length or up to the
 * end of the stream. The descriptor and the bytes read ahead belong together: both outlive a
 * request only with keep-alive, and closing drops both, so a later request starts on a fresh
 * connection with nothing left over.
 */
#include "tests/support/http_client.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

namespace bv::testing {
namespace {

using Clock = std::chrono::steady_clock;

int milliseconds_left(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // Not negative, because poll takes a negative timeout as no limit. A deadline already past gives
  // 0, which still tests readiness once.
  return left > 0 ? static_cast<int>(left) : 0;
}

bool wait_for(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, milliseconds_left(deadline));
    // A signal only restarts the wait; the time left is worked out again, so interruptions do not
    // extend the deadline.
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0;
  }
}

bool send_all(int fd, std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    if (!wait_for(fd, POLLOUT, deadline)) return false;
    // Without MSG_NOSIGNAL, sending to a closed peer would raise SIGPIPE and could end the whole
    // test process; with it, send just fails.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    // EAGAIN can follow even after poll reported the socket ready, so it leads back to the wait.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Appends what arrives; false when the peer closed, failed, or the deadline passed.
bool receive(int fd, std::string& into, Clock::time_point deadline) {
  for (;;) {
    if (!wait_for(fd, POLLIN, deadline)) return false;
    char buffer[65536];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    into.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool names_host(const Headers& headers) {
  for (const auto& [name, value] : headers) {
    if (iequals(name, "Host")) return true;
  }
  return false;
}

}  // namespace

std::string HttpAnswer::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return value;
  }
  return {};
}

HttpClient::HttpClient(std::string host, int port) : host_(std::move(host)), port_(port) {}

HttpClient::~HttpClient() { close_now(); }

// The descriptor is taken over and the source is left with -1, so its destructor does not close
// the connection now owned here.
HttpClient::HttpClient(HttpClient&& other) noexcept
    : host_(std::move(other.host_)),
      port_(other.port_),
      connect_seconds_(other.connect_seconds_),
      read_seconds_(other.read_seconds_),
      keep_alive_(other.keep_alive_),
      no_delay_(other.no_delay_),
      fd_(std::exchange(other.fd_, -1)),
      pending_(std::move(other.pending_)) {}

void HttpClient::close_now() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  pending_.clear();
}

bool HttpClient::connect_now() {
  sockaddr_storage address{};
  socklen_t length = 0;
  // A colon occurs in numeric IPv6 addresses but not in IPv4 ones. Names such as "localhost" fail
  // in inet_pton, as nothing is resolved.
  const bool v6 = host_.find(':') != std::string::npos;
  if (v6) {
    auto& in6 = reinterpret_cast<sockaddr_in6&>(address);
    in6.sin6_family = AF_INET6;
    in6.sin6_port = htons(static_cast<uint16_t>(port_));
    if (::inet_pton(AF_INET6, host_.c_str(), &in6.sin6_addr) != 1) return false;
    length = sizeof in6;
  } else {
    auto& in4 = reinterpret_cast<sockaddr_in&>(address);
    in4.sin_family = AF_INET;
    in4.sin_port = htons(static_cast<uint16_t>(port_));
    if (::inet_pton(AF_INET, host_.c_str(), &in4.sin_addr) != 1) return false;
    length = sizeof in4;
  }
  fd_ = ::socket(address.ss_family, SOCK_STREAM, 0);
  if (fd_ < 0) return false;
  ::fcntl(fd_, F_SETFD, FD_CLOEXEC);
  ::fcntl(fd_, F_SETFL, O_NONBLOCK);
  if (no_delay_) {
    const int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  bool connected = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0;
  // A non-blocking connect normally reports EINPROGRESS. The socket turns writable when the
  // attempt ends, whether it succeeded or was refused, so SO_ERROR must be read to tell which.
  if (!connected && errno == EINPROGRESS) {
    int error = 0;
    socklen_t size = sizeof error;
    connected = wait_for(fd_, POLLOUT, Clock::now() + std::chrono::seconds(connect_seconds_)) &&
                ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
  }
  // Resets the descriptor to -1, so the next request tries to connect again.
  if (!connected) close_now();
  return connected;
}

HttpResult HttpClient::get(const std::string& path, const Headers& headers) {
  return request("GET", path, headers, {});
}

HttpResult HttpClient::post(const std::string& path, const std::string& body, const std::string& content_type) {
  return post(path, {}, body, content_type);
}

HttpResult HttpClient::post(const std::string& path, const Headers& headers, const std::string& body,
                            const std::string& content_type) {
  Headers all = headers;
  all.emplace_back("Content-Type", content_type);
  return request("POST", path, all, body);
}

HttpResult HttpClient::request(const std::string& method, const std::string& path, const Headers& headers,
                               const std::string& body) {
  if (fd_ < 0 && !connect_now()) return HttpError::connection;
  std::string head = method + " " + path + " HTTP/1.1\r\n";
  if (!names_host(headers)) head += "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
  for (const auto& [name, value] : headers) head += name + ": " + value + "\r\n";
  // A POST with an empty body still states "Content-Length: 0", so the server knows that no body
  // follows.
  if (method == "POST" || !body.empty()) head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  if (!keep_alive_) head += "Connection: close\r\n";
  head += "\r\n";
  // One deadline covers sending and the whole answer, so a server that trickles bytes cannot
  // stretch it. Connecting has its own limit.
  const auto deadline = Clock::now() + std::chrono::seconds(read_seconds_);
  if (!send_all(fd_, head + body, deadline)) {
    close_now();
    return HttpError::answer;
  }

  // Refers to the member, so bytes that arrive beyond this answer stay there for the next request
  // on the same connection.
  std::string& received = pending_;
  HttpAnswer answer;
  std::size_t header_end = 0;
  for (;;) {
    header_end = received.find("\r\n\r\n");
    if (header_end != std::string::npos) {
      // "HTTP/1.1 100 Continue" is dropped and the search resumes for the real answer. 101 is
      // kept, since after it the connection changes protocol and no further HTTP answer follows.
      if (received.starts_with("HTTP/1.1 1") && !received.starts_with("HTTP/1.1 101")) {
        received.erase(0, header_end + 4);  // an interim answer
        continue;
      }
      break;
    }
    if (!receive(fd_, received, deadline)) {
      close_now();
      return HttpError::answer;
    }
  }
  const std::string head_text = received.substr(0, header_end);
  // "HTTP/1.1 200" is 12 characters long with the code starting at offset 9, so this length check
  // keeps the read below inside the text.
  if (!head_text.starts_with("HTTP/1.") || head_text.size() < 12) {
    close_now();
    return HttpError::answer;
  }
  answer.status = std::atoi(head_text.c_str() + 9);
  long long length = -1;
  // Starts at the line break that ends the status line, so that line is not parsed as a header.
  // The last header has no break after it here, which makes next npos and ends the loop.
  for (auto at = head_text.find("\r\n"); at != std::string::npos;) {
    const auto next = head_text.find("\r\n", at + 2);
    const std::string line = head_text.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
    const auto colon = line.find(':');
    if (colon != std::string::npos) {
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      answer.headers.emplace_back(line.substr(0, colon), value);
      if (iequals(line.substr(0, colon), "Content-Length")) length = std::atoll(value.c_str());
    }
    at = next;
  }
  received.erase(0, header_end + 4);
  // These answers have no body even when they carry a Content-Length, as one to HEAD may; waiting
  // for those bytes would run into the deadline.
  const bool no_body = method == "HEAD" || answer.status == 204 || answer.status == 304;
  if (no_body) length = 0;
  // Without a length, the body is what arrives until receive gives up, so this connection cannot
  // carry another request.
  if (length < 0) {
    while (receive(fd_, received, deadline)) {
    }
    answer.body = std::move(received);
    close_now();
    return answer;
  }
  // Part or all of the body may have come in with the head, in which case fewer reads or none are
  // needed.
  while (received.size() < static_cast<std::size_t>(length)) {
    if (!receive(fd_, received, deadline)) {
      close_now();
      return HttpError::answer;
    }
  }
  answer.body = received.substr(0, static_cast<std::size_t>(length));
  // Removes just this body: with length 5 and "helloHTTP/1.1" received, "HTTP/1.1" stays for the
  // next answer.
  received.erase(0, static_cast<std::size_t>(length));
  if (!keep_alive_ || iequals(answer.header("Connection"), "close")) close_now();
  return answer;
}

}  // namespace bv::testing

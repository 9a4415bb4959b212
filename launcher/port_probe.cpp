#include "launcher/port_probe.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "common/socket_flags.hpp"

namespace bv::launcher {
namespace {

constexpr int PROBE_TIMEOUT_MS = 1000;

// True once fd has events within the probe's timeout.
bool wait_for(int fd, short events) {
  pollfd pfd{fd, events, 0};
  int ready;
  do {
    ready = ::poll(&pfd, 1, PROBE_TIMEOUT_MS);
  } while (ready < 0 && errno == EINTR);
  return ready == 1;
}

// A descriptor connected to address within the timeout, or -1.
int connect_within_timeout(const addrinfo& address) {
  // Close-on-exec a moment after socket(): the probe runs on the main thread, the one
  // thread of the launcher's own that starts programs.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  if (!set_nonblocking_and_cloexec(fd) || !ignore_sigpipe(fd)) {
    ::close(fd);
    return -1;
  }
  bool connected = ::connect(fd, address.ai_addr, address.ai_addrlen) == 0;
  if (!connected && errno == EINPROGRESS) {
    int error = 0;
    socklen_t length = sizeof error;
    connected = wait_for(fd, POLLOUT) && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 &&
                error == 0;
  }
  if (connected) return fd;
  ::close(fd);
  return -1;
}

// While the launcher holds the listening socket, a connect succeeds before any run
// accepts; a server run serves once it answers a request. Any HTTP answer counts (the
// page need not exist), and a run that does not accept yet leaves the request waiting
// in the backlog until the timeout.
bool answers_http(int fd) {
  constexpr std::string_view REQUEST = "HEAD / HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
  if (send_without_sigpipe(fd, REQUEST.data(), REQUEST.size()) != static_cast<ssize_t>(REQUEST.size())) {
    return false;
  }
  constexpr std::string_view STATUS_LINE_START = "HTTP/";
  std::string answer;
  while (answer.size() < STATUS_LINE_START.size() && wait_for(fd, POLLIN)) {
    char buffer[64];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  return answer.starts_with(STATUS_LINE_START);
}

bool probe(int port, ReadyProbe how) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo("localhost", std::to_string(port).c_str(), &hints, &found) != 0) return false;
  const int fd = connect_within_timeout(*found);
  ::freeaddrinfo(found);
  if (fd < 0) return false;
  const bool ready = how == ReadyProbe::connect || answers_http(fd);
  ::close(fd);
  return ready;
}

}  // namespace

bool check_server_running(int port) { return probe(port, ReadyProbe::connect); }

bool wait_for_server(int port, double timeout_seconds, const std::function<bool()>& give_up,
                     ReadyProbe how) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  while (std::chrono::duration<double>(Clock::now() - start).count() < timeout_seconds) {
    if (probe(port, how)) return true;
    if (give_up && give_up()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  return false;
}

}  // namespace bv::launcher

// Readiness probe: a bare TCP connect to localhost over IPv4, nothing sent.
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "common/socket_flags.hpp"
#include "launcher/launcher.hpp"

namespace bv::launcher {
namespace {

constexpr int PROBE_TIMEOUT_MS = 1000;

bool connect_within_timeout(const addrinfo& address) {
  // Close-on-exec a moment after socket(): the probe runs on the main thread, the one
  // thread of the launcher's own that starts programs.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  if (!set_nonblocking_and_cloexec(fd)) {
    ::close(fd);
    return false;
  }
  bool connected = ::connect(fd, address.ai_addr, address.ai_addrlen) == 0;
  if (!connected && errno == EINPROGRESS) {
    pollfd pfd{fd, POLLOUT, 0};
    int ready;
    do {
      ready = ::poll(&pfd, 1, PROBE_TIMEOUT_MS);
    } while (ready < 0 && errno == EINTR);
    int error = 0;
    socklen_t length = sizeof error;
    connected = ready == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 &&
                error == 0;
  }
  ::close(fd);
  return connected;
}

}  // namespace

bool check_server_running(int port) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo("localhost", std::to_string(port).c_str(), &hints, &found) != 0) return false;
  const bool connected = connect_within_timeout(*found);
  ::freeaddrinfo(found);
  return connected;
}

bool wait_for_server(int port, double timeout_seconds, const std::function<bool()>& give_up) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  while (std::chrono::duration<double>(Clock::now() - start).count() < timeout_seconds) {
    if (check_server_running(port)) return true;
    if (give_up && give_up()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  return false;
}

}  // namespace bv::launcher

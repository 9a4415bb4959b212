// Arbitrary bytes sent to the bundled server as one client's connection: its HTTP parser, the
// framing and size checks, body decoding, the Host and Origin checks and every endpoint run
// on them, as they do for a real client. The run serves on a loopback socket of its own for
// the whole session; each input is a fresh connection whose sending side closes after the
// bytes, so a request left incomplete ends at once rather than at a deadline. Only a
// sanitizer report, a hang (past libFuzzer's -timeout) or an answer that is not HTTP is a fault.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "common/socket_flags.hpp"
#include "server/server_run.hpp"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const char* what) {
  std::perror(what);
  std::abort();
}

int listening_socket(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (fd < 0 || !bv::set_cloexec(fd) || ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd, 128) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    fail("listening socket");
  }
  port = ntohs(address.sin_port);
  return fd;
}

// One run for the session. Its restart marker lies in a folder that does not exist, so a
// fuzzed POST /restart is answered with the failure and the run goes on serving.
int start_server() {
  static const fs::path folder = [] {
    std::string pattern = (fs::temp_directory_path() / "http-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) fail("mkdtemp");
    return fs::path(pattern);
  }();
  std::ofstream(folder / "config.json") << "{}\n";
  int port = 0;
  const int fd = listening_socket(port);
  bv::server::RunSettings settings{port, BV_RESOURCE_DIR, (folder / "config.json").string(),
                                   (folder / "missing" / ".restart_requested").string(), {fd}, nullptr, "", {}};
  std::thread([settings] { std::exit(bv::server::ServerRun(settings).run()); }).detach();
  return port;
}

int connect_to(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (fd < 0 || !bv::set_cloexec(fd)) fail("socket");
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  // libFuzzer's -timeout alarm can interrupt the connect, which then goes on by itself:
  // its end is waited for and its outcome read.
  if (errno != EINTR) fail("connect");
  pollfd watched{fd, POLLOUT, 0};
  while (::poll(&watched, 1, -1) < 0) {
    if (errno != EINTR) fail("poll");
  }
  int error = 0;
  socklen_t size = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
    errno = error;
    fail("connect");
  }
  return fd;
}

// Sends the input while reading what comes back, so that neither side's buffer fills while
// the other waits; then reads until the server closes.
std::string exchange(int fd, const std::uint8_t* data, std::size_t size) {
  std::string answer;
  std::size_t sent = 0;
  bool writing = true;
  if (size == 0) {
    ::shutdown(fd, SHUT_WR);
    writing = false;
  }
  char buffer[16384];
  for (;;) {
    pollfd watched{fd, static_cast<short>(POLLIN | (writing ? POLLOUT : 0)), 0};
    // A server that neither answers nor closes is caught by libFuzzer's -timeout.
    // libFuzzer's -timeout alarm interrupts it every second.
    if (::poll(&watched, 1, -1) < 0) {
      if (errno == EINTR) continue;
      fail("poll");
    }
    if (watched.revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) return answer;  // closed, or reset with a body left unread
      answer.append(buffer, static_cast<std::size_t>(got));
    }
    if (writing && (watched.revents & POLLOUT)) {
      const ssize_t put = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (put < 0) {
        writing = false;  // the server closed its side; what it said is still to read
        continue;
      }
      sent += static_cast<std::size_t>(put);
      if (sent == size) {
        ::shutdown(fd, SHUT_WR);
        writing = false;
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int port = start_server();
  const int fd = connect_to(port);
  const std::string answer = exchange(fd, data, size);
  ::close(fd);
  if (!answer.empty() && answer.rfind("HTTP/1.1 ", 0) != 0) {
    std::fprintf(stderr, "not an HTTP answer: %.80s\n", answer.c_str());
    std::abort();
  }
  return 0;
}

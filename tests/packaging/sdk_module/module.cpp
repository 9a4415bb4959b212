// A server module built out of tree against the installed SDK, as its developer would:
// each run listens on --port and answers every request with "run N"; a request for
// /restart asks the launcher for a restart and ends the run.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <brackenvolde/server_module.hpp>

namespace {

int runs = 0;  // the launcher keeps the module loaded from one run to the next

int listen_on(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, SOMAXCONN) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The run may end only once the launcher has taken the marker: it ends when its run does.
int ask_for_restart() {
  const auto marker = std::filesystem::path(std::getenv("HOME")) / ".config/brackenvolde" / RESTART_MARKER_NAME;
  std::ofstream(marker).close();
  for (int i = 0; i < 500 && std::filesystem::exists(marker); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}

}  // namespace

extern "C" int brackenvolde_server_main(int argc, char** argv) {
  int port = 0;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--port") port = std::atoi(argv[i + 1]);
  }
  const int server = listen_on(port);
  if (server < 0) return 1;
  const std::string body = "run " + std::to_string(++runs) + "\n";
  for (;;) {
    const int client = ::accept(server, nullptr, nullptr);
    if (client < 0) continue;
    char request[2048];
    const ssize_t got = ::read(client, request, sizeof request);  // the test's requests are small
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                               "\r\nConnection: close\r\n\r\n" + body;
    [[maybe_unused]] const ssize_t sent = ::write(client, answer.data(), answer.size());
    ::close(client);
    if (got > 0 && std::string(request, static_cast<std::size_t>(got)).find(" /restart ") != std::string::npos) {
      ::close(server);
      return ask_for_restart();
    }
  }
}

// A server module for launcher tests that misbehaves on cue. BV_FAKE_SERVER lists what
// each run does, comma-separated, the last repeated for later runs:
//   restart  ask for a restart at once (the marker, then wait up to 10 s for it to go)
//   serve    listen on --port until the process ends
//   fail     write an error and return 3
//   throw    let an exception escape the entry point
//   end      return 0 at once
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "launcher/server_entry.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::atomic<int> runs{0};  // the module stays loaded across restarts

std::string action_for_run(int run) {
  std::vector<std::string> actions;
  std::istringstream list(std::getenv("BV_FAKE_SERVER") ? std::getenv("BV_FAKE_SERVER") : "end");
  for (std::string action; std::getline(list, action, ',');) actions.push_back(action);
  return actions.at(std::min<std::size_t>(static_cast<std::size_t>(run), actions.size() - 1));
}

int port_argument(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--port") return std::stoi(argv[i + 1]);
  }
  throw std::runtime_error("no --port");
}

void say(std::string line) {
  line.push_back('\n');
  [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
}

int ask_for_restart() {
  const fs::path marker = fs::path(std::getenv("HOME")) / ".config/brackenvolde/.restart_requested";
  std::ofstream(marker).close();
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (fs::exists(marker) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  return 0;
}

// Listens without ever accepting: a connect still succeeds, and since this side never
// closes a connection first it leaves no TIME_WAIT that could keep the next server off
// the port.
int serve(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, SOMAXCONN) != 0) {
    say(std::string("fake server: cannot listen: ") + std::strerror(errno));
    ::close(fd);
    return 1;
  }
  for (;;) ::pause();
}

}  // namespace

int brackenvolde_server_main(int argc, char** argv) {
  const std::string action = action_for_run(runs++);
  if (action == "restart") return ask_for_restart();
  if (action == "serve") return serve(port_argument(argc, argv));
  if (action == "fail") {
    say("fake server: failing on purpose");
    return 3;
  }
  if (action == "throw") throw std::runtime_error("fake server threw");
  return 0;
}

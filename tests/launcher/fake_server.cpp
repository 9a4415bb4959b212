// A server module for launcher tests that misbehaves on cue. BV_FAKE_SERVER lists what
// each run does, comma-separated, the last repeated for later runs:
//   restart              ask for a restart at once (the marker, then wait up to 10 s for it to go)
//   serve                listen on --port until the process ends, never accepting
//   serve-until-restart  listen on --port, answer every request, and on POST /restart close
//                        the port and ask for a restart
//   hold-socket          take the launcher's --listen-fd and never accept
//   answer-socket        take the launcher's --listen-fd and answer every request
//   fail                 write an error and return 3
//   throw                let an exception escape the entry point
//   end                  return 0 at once
// With BV_FAKE_SERVER_TAKES_FD set, the module declares that it takes the launcher's socket;
// without it, a run given --listen-fd says so and fails. With BV_FAKE_SERVER_LOAD_MARK set,
// loading the module makes that file, before any of its functions is called.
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
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/socket_flags.hpp"
#include <brackenvolde/server_module.hpp>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::atomic<int> runs{0};  // the module stays loaded across restarts

[[maybe_unused]] const bool load_marked = [] {
  if (const char* mark = std::getenv("BV_FAKE_SERVER_LOAD_MARK")) std::ofstream(mark).close();
  return true;
}();

std::string action_for_run(int run) {
  std::vector<std::string> actions;
  std::istringstream list(std::getenv("BV_FAKE_SERVER") ? std::getenv("BV_FAKE_SERVER") : "end");
  for (std::string action; std::getline(list, action, ',');) actions.push_back(action);
  return actions.at(std::min<std::size_t>(static_cast<std::size_t>(run), actions.size() - 1));
}

std::optional<int> int_argument(int argc, char** argv, const std::string& name) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (argv[i] == name) return std::stoi(argv[i + 1]);
  }
  return std::nullopt;
}

int port_argument(int argc, char** argv) {
  if (const auto port = int_argument(argc, argv, "--port")) return *port;
  throw std::runtime_error("no --port");
}

void say(std::string line) {
  line.push_back('\n');
  [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
}

int ask_for_restart() {
  const fs::path marker = fs::path(std::getenv("HOME")) / ".config/brackenvolde/.restart_requested";
  std::ofstream(marker).close();
  // The run ends only once the launcher has seen the marker: it ends when its run does.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (fs::exists(marker) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  return 0;
}

// A socket listening on 127.0.0.1:port, or -1 (said why).
int listen_on(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  bv::set_cloexec(fd);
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
    return -1;
  }
  return fd;
}

// Listens without ever accepting: a connect still succeeds, and since this side never
// closes a connection first it leaves no TIME_WAIT that could keep the next server off
// the port.
int serve(int port) {
  if (listen_on(port) < 0) return 1;
  for (;;) ::pause();
}

// Answers each connection's first request with 200 and closes it; true when that
// request was POST /restart.
bool answer_one(int listening) {
  const int connection = ::accept(listening, nullptr, nullptr);
  if (connection < 0) return false;
  char request[1024] = {};
  const ssize_t n = ::recv(connection, request, sizeof request - 1, 0);
  const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  bv::ignore_sigpipe(connection);
  [[maybe_unused]] const ssize_t sent = bv::send_without_sigpipe(connection, answer.data(), answer.size());
  ::close(connection);
  return n > 0 && std::string(request).starts_with("POST /restart ");
}

int serve_until_restart(int port) {
  const int fd = listen_on(port);
  if (fd < 0) return 1;
  while (!answer_one(fd)) {
  }
  ::close(fd);
  return ask_for_restart();
}

int on_launchers_socket(int argc, char** argv, bool answer) {
  const std::optional<int> fd = int_argument(argc, argv, "--listen-fd");
  if (!fd) throw std::runtime_error("no --listen-fd");
  say("fake server: serving on the launcher's socket");
  for (;;) {
    if (answer) {
      answer_one(*fd);
    } else {
      ::pause();
    }
  }
}

}  // namespace

int brackenvolde_server_takes_listen_fd() { return std::getenv("BV_FAKE_SERVER_TAKES_FD") != nullptr; }

int brackenvolde_server_main(int argc, char** argv) {
  const std::string action = action_for_run(runs++);
  if (brackenvolde_server_takes_listen_fd() == 0 && int_argument(argc, argv, "--listen-fd")) {
    say("fake server: unexpected --listen-fd");
    return 1;
  }
  if (action == "restart") return ask_for_restart();
  if (action == "serve") return serve(port_argument(argc, argv));
  if (action == "serve-until-restart") return serve_until_restart(port_argument(argc, argv));
  if (action == "hold-socket") return on_launchers_socket(argc, argv, false);
  if (action == "answer-socket") return on_launchers_socket(argc, argv, true);
  if (action == "fail") {
    say("fake server: failing on purpose");
    return 3;
  }
  if (action == "throw") throw std::runtime_error("fake server threw");
  return 0;
}

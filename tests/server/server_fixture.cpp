/*
 * Runs a real server on a background thread of the test process and gives tests the means to talk
 * to it and to read what it prints. start() writes the configuration, picks a free port and
 * returns once that port accepts; restart_and_join() ends the run through the server's own
 * /restart, and TearDown does so for a run still going. Notices arrive through a callback and are
 * shared under a mutex. Output is captured by redirecting the descriptors of the whole process, so
 * the server's lines and the test's own land in the same file.
 */
#include "tests/server/server_fixture.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "common/socket_flags.hpp"
#include "server/server_run.hpp"
#include "tests/support/process.hpp"

namespace bv::server::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using bv::testing::wait_until;

void ServerTest::start(const std::string& config_text) {
  std::ofstream(dir_ / "config.json") << config_text;
  port_ = bv::testing::free_loopback_port();
  RunSettings settings{port_, BV_RESOURCE_DIR, (dir_ / "config.json").string(), marker_.string(), {}, nullptr,
                       extension_origins_,
                       [this](const std::string& summary, const std::string& body) {
                         std::lock_guard lock(notices_mutex_);
                         notices_.push_back(summary + "\n" + body);
                       }};
  // settings is captured by copy because start() returns while the server is still running.
  runner_ = std::thread([this, settings] { status_ = ServerRun(settings).run(); });
  ASSERT_TRUE(wait_until([&] { return bv::testing::port_accepts(port_); }, 10s));
}

std::vector<std::string> ServerTest::notices() const {
  std::lock_guard lock(notices_mutex_);
  return notices_;
}

// The order is the contract: the marker may appear only once the port is free. status_ is written
// by the server's thread, so it is read only after join(). Removing the marker lets a later run be
// judged afresh.
void ServerTest::restart_and_join() {
  auto answer = client().post("/restart", "", "application/json");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  ASSERT_TRUE(wait_until([&] { return fs::exists(marker_); }, 10s));
  EXPECT_FALSE(bv::testing::port_accepts(port_)) << "the port must be free before the marker";
  fs::remove(marker_);
  runner_.join();
  EXPECT_EQ(status_, 0);
}

void ServerTest::TearDown() {
  if (runner_.joinable()) restart_and_join();
}

bv::testing::HttpClient ServerTest::client() const {
  bv::testing::HttpClient c("127.0.0.1", port_);
  c.set_connection_timeout(2);
  c.set_read_timeout(5);
  return c;
}

std::string ServerTest::dashboard() const {
  auto answer = client().get("/dashboard");
  return answer ? answer->body : std::string();
}

RawConnection::RawConnection(int port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  bv::set_cloexec(fd_);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) closed_ = true;
}

RawConnection::~RawConnection() { ::close(fd_); }

// Loops because a send may take only part of the bytes. MSG_NOSIGNAL turns a write to a closed
// peer into an error, where SIGPIPE would end the test process.
bool RawConnection::send(std::string_view bytes) {
  while (!bytes.empty() && !closed_) {
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) closed_ = true;
    if (n > 0) bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return !closed_;
}

// Returns whatever came in by the deadline, with or without the marker; an empty marker reads
// until the peer closes.
std::string RawConnection::read_until(std::string_view marker, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string received;
  while (!closed_ && (marker.empty() || received.find(marker) == std::string::npos)) {
    // Rounded up, so 0.4 ms left waits 1 ms and does not spin on a zero timeout. Below, negative
    // values are raised to 0, since poll takes a negative timeout as forever.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd entry{fd_, POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0))) <= 0) {
      if (left.count() <= 0) break;
      continue;
    }
    char buffer[65536];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      closed_ = true;  // closed, or reset
      break;
    }
    received.append(buffer, static_cast<std::size_t>(n));
  }
  return received;
}

std::string RawConnection::read_to_end(std::chrono::milliseconds timeout) { return read_until({}, timeout); }

int count_answers(std::string_view received) {
  int count = 0;
  for (auto at = received.find("HTTP/1.1 "); at != std::string_view::npos; at = received.find("HTTP/1.1 ", at + 1)) {
    ++count;
  }
  return count;
}

CapturedOutput::CapturedOutput() : file_(bv::testing::make_temp_dir("bv-output-") / "output") {
  const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  saved_out_ = ::dup(STDOUT_FILENO);
  saved_err_ = ::dup(STDERR_FILENO);
  ::dup2(fd, STDOUT_FILENO);
  ::dup2(fd, STDERR_FILENO);
  ::close(fd);
}

CapturedOutput::~CapturedOutput() {
  ::dup2(saved_out_, STDOUT_FILENO);
  ::dup2(saved_err_, STDERR_FILENO);
  ::close(saved_out_);
  ::close(saved_err_);
  std::error_code ignored;
  fs::remove_all(file_.parent_path(), ignored);
}

std::string CapturedOutput::text() const { return bv::testing::read_text(file_); }

}  // namespace bv::server::testing

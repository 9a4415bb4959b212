// A web page in a real browser tries to smuggle an alert inside the body of a request the
// server refuses. Needs Debian's chromium package; skipped when it is not installed, unless
// BV_REQUIRE_BROWSER is set (the test command installs it and sets it).
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/server/server_fixture.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_home.hpp"

namespace bv::server {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using bv::testing::wait_until;
using testing::ServerTest;

std::string find_in_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path != nullptr ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const fs::path candidate = fs::path(folder) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

// The body is a whole request of its own, then filler: a large body makes the browser
// send it apart from the headers, so the server sees the inner request at the start of
// a read.
std::string attack_page(int target_port) {
  return R"(<!DOCTYPE html><html><body><script>
const body = '{"text": "FORGED by a page", "source": "page"}';
const inner = 'POST /alert HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n' +
              'Content-Length: ' + body.length + '\r\n\r\n' + body;
(async () => {
  for (let i = 0; i < 12; i++) {
    try {
      await fetch('http://127.0.0.1:)" + std::to_string(target_port) + R"(/alert',
                  {method: 'POST', mode: 'no-cors', body: inner + ' '.repeat(65536)});
    } catch (e) {}
  }
  await fetch('/done').catch(() => {});
})();
</script></body></html>)";
}

// Serves page at / and notes a request for /done, one connection at a time.
class PageServer {
 public:
  explicit PageServer(std::string page) : page_(std::move(page)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    port_ = bv::testing::free_loopback_port();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd_, 16) == 0;
    if (ok_) thread_ = std::thread([this] { serve(); });
  }
  ~PageServer() {
    ::shutdown(fd_, SHUT_RDWR);  // ends the accept below
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  bool ok() const { return ok_; }
  int port() const { return port_; }
  std::atomic<bool> done{false};

 private:
  void serve() {
    for (;;) {
      const int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
      if (request.starts_with("GET /done")) done = true;
      const std::string body = request.starts_with("GET / ") ? page_ : "";
      const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                                 std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
      (void)!::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
      ::close(client);
    }
  }

  std::string page_;
  int fd_ = -1;
  int port_ = 0;
  bool ok_ = false;
  std::thread thread_;
};

TEST_F(ServerTest, BrowserPageCannotSmuggleAnAlert) {
  const std::string chromium = find_in_path("chromium");
  if (chromium.empty()) {
    if (std::getenv("BV_REQUIRE_BROWSER") != nullptr) FAIL() << "chromium is not installed";
    GTEST_SKIP() << "chromium is not installed";
  }
  start("{}");

  // The page comes from another origin: its own server on another port.
  PageServer page_server(attack_page(port_));
  ASSERT_TRUE(page_server.ok());
  const int page_port = page_server.port();
  std::atomic<bool>& page_done = page_server.done;

  const fs::path profile = bv::testing::make_temp_dir("bv-chromium-");
  {
    // --no-sandbox: Chromium refuses to start as root with its sandbox (as CI runs it).
    // Without the background-networking flags it tries to reach Google's servers at start.
    bv::testing::Process browser({chromium, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                                  "--disable-quic", "--disable-background-networking",
                                  "--disable-component-update", "--disable-sync",
                                  "--user-data-dir=" + profile.string(),
                                  "http://127.0.0.1:" + std::to_string(page_port) + "/"},
                                 {});
    wait_until([&] { return page_done.load(); }, 60s);
    // A clean stop takes the browser's helper processes along.
    browser.send_signal(SIGTERM);
    browser.wait_for_exit(10s);
  }
  // Chromium's helper processes can outlive the browser by a moment, still writing there.
  wait_until(
      [&] {
        std::error_code still_in_use;
        fs::remove_all(profile, still_in_use);
        return !still_in_use;
      },
      5s);

  ASSERT_TRUE(page_done) << "the page did not finish its requests";
  EXPECT_EQ(dashboard().find("FORGED"), std::string::npos);
}

}  // namespace
}  // namespace bv::server

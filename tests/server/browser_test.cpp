// A web page in a real browser tries to smuggle an alert inside the body of a request the
// server refuses. Needs Debian's chromium package; skipped when it is not installed, unless
// BV_REQUIRE_BROWSER is set (the test command installs it and sets it).
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include <httplib.h>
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

TEST_F(ServerTest, BrowserPageCannotSmuggleAnAlert) {
  const std::string chromium = find_in_path("chromium");
  if (chromium.empty()) {
    if (std::getenv("BV_REQUIRE_BROWSER") != nullptr) FAIL() << "chromium is not installed";
    GTEST_SKIP() << "chromium is not installed";
  }
  start("{}");

  // The page comes from another origin: its own server on another port.
  httplib::Server page_server;
  std::atomic<bool> page_done{false};
  page_server.Get("/", [this](const httplib::Request&, httplib::Response& response) {
    response.set_content(attack_page(port_), "text/html");
  });
  page_server.Get("/done", [&](const httplib::Request&, httplib::Response&) { page_done = true; });
  const int page_port = page_server.bind_to_any_port("127.0.0.1");
  std::thread page_thread([&] { page_server.listen_after_bind(); });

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
  page_server.stop();
  page_thread.join();
  fs::remove_all(profile);

  ASSERT_TRUE(page_done) << "the page did not finish its requests";
  EXPECT_EQ(dashboard().find("FORGED"), std::string::npos);
}

}  // namespace
}  // namespace bv::server

// The launcher's listening socket: held from before the first run to the end, so alerts
// sent while a restart is under way wait for the next run instead of being refused, and
// no other process can take the port meanwhile. A module that does not take the socket
// binds the port itself, as before.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/socket_flags.hpp"
#include "tests/launcher/launcher_fixture.hpp"
#include "tests/support/http_client.hpp"

namespace bv::testing {
namespace {

namespace fs = std::filesystem;

const std::string WEBHOOK =
    R"({"ticker": "MES1!", "price": 5234.5, "alert_name": "MES Long Entry", "time": "2026-12-15T14:30:00Z"})";

// How a stream of alerts fared, one fresh connection each, as TradingView sends them.
struct AlertTally {
  std::atomic<int> sent{0};
  std::atomic<int> refused{0};  // no connection
  std::atomic<int> failed{0};   // connected, but no answer or not 200
};

void send_alert(int port, AlertTally& tally) {
  bv::testing::HttpClient client("127.0.0.1", port);
  client.set_connection_timeout(5);
  client.set_read_timeout(10);
  ++tally.sent;
  const auto answer = client.post("/webhook", WEBHOOK, "application/json");
  if (!answer && answer.error() == bv::testing::HttpError::connection) {
    ++tally.refused;
  } else if (!answer || answer->status != 200) {
    ++tally.failed;
  }
}

int restarts_in(const std::string& text) { return static_cast<int>(count_of(text, RESTARTING)); }

TEST_F(LauncherTest, AlertsSentThroughRestartsAreAllAnsweredAndThePortIsNeverFree) {
  Process& launcher = start({"--no-browser", "--port", port_text_});
  ASSERT_TRUE(wait_for_text(launcher, "📋 Config:")) << everything_said(launcher);

  // About 100 alerts a second from 20 senders, each waiting for its answer; another
  // process tries to take the port all the while.
  constexpr int SENDERS = 20;
  constexpr auto SENDER_PAUSE = 200ms;
  AlertTally tally;
  std::atomic<bool> done{false};
  std::atomic<int> taken{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < SENDERS; ++i) {
    threads.emplace_back([&] {
      while (!done) {
        send_alert(port_, tally);
        std::this_thread::sleep_for(SENDER_PAUSE);
      }
    });
  }
  threads.emplace_back([&] {
    while (!done) {
      // Bound and listening with SO_REUSEADDR, as another program would take the port.
      if (PortHolder(port_, /*listen=*/true).ok()) ++taken;
      std::this_thread::sleep_for(1ms);
    }
  });

  constexpr int RESTARTS = 3;
  for (int round = 1; round <= RESTARTS; ++round) {
    SCOPED_TRACE("restart " + std::to_string(round));
    std::this_thread::sleep_for(1s);
    bv::testing::HttpClient client("127.0.0.1", port_);
    client.set_read_timeout(10);
    const auto answer = client.post("/restart", "", "application/json");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_TRUE(wait_until([&] { return restarts_in(log_text()) == round; }, 10s)) << log_text();
    // The fresh run serves within the second the launcher waits, and a little more.
    EXPECT_TRUE(wait_until([&] { return count_of(log_text(), "✅ Serving on") == round + 1u; }, 10s));
  }
  std::this_thread::sleep_for(2s);
  done = true;
  for (std::thread& thread : threads) thread.join();

  EXPECT_GT(tally.sent, 300);
  EXPECT_EQ(tally.refused, 0) << "of " << tally.sent;
  EXPECT_EQ(tally.failed, 0) << "of " << tally.sent;
  EXPECT_EQ(taken, 0);
  EXPECT_EQ(count_of(log_text(), "📨 Alert [tradingview]"), static_cast<std::size_t>(tally.sent.load()));
  EXPECT_TRUE(launcher.running());
  launcher.send_signal(SIGTERM);
  EXPECT_EQ(launcher.wait_for_exit(EXIT_WAIT), 0);
}

// While the launcher holds the socket, a connect succeeds before any run accepts; the
// readiness wait must still mean that the server serves.
TEST_F(LauncherTest, ServerReadyMeansTheRunAnswersOnTheLaunchersSocket) {
  struct Case {
    const char* name;
    const char* fake_server;
    bool ready;
  };
  const Case cases[] = {
      {"a run that takes the socket and never accepts", "hold-socket", false},
      {"a run that takes the socket and answers", "answer-socket", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    use_fake_server(c.fake_server);
    Process& launcher =
        start({"--no-browser", "--port", port_text_}, {.environment = {{"BV_FAKE_SERVER_TAKES_FD", "1"}}});
    const std::string outcome = c.ready ? READY : "⚠️ Server may still be starting...";
    ASSERT_TRUE(wait_for_text(launcher, outcome, 30s)) << everything_said(launcher);
    const std::string said = everything_said(launcher);
    EXPECT_FALSE(contains(said, c.ready ? "⚠️ Server may still be starting..." : READY)) << said;
    EXPECT_TRUE(contains(said, "fake server: serving on the launcher's socket")) << said;
    // The summary comes once a shutdown signal gets the goodbye; before it, SIGTERM ends the
    // start-up at once.
    ASSERT_TRUE(wait_for_text(launcher, "📋 Config:", 30s)) << everything_said(launcher);
    launcher.send_signal(SIGTERM);
    EXPECT_EQ(launcher.wait_for_exit(EXIT_WAIT), 0);
  }
}

// A module without the declaration binds the port itself on every run, so the launcher
// must leave it free: before the first run and between restarts.
TEST_F(LauncherTest, ModuleThatDoesNotTakeTheSocketBindsThePortItself) {
  use_fake_server("serve-until-restart,serve-until-restart,serve");
  Process& launcher = start({"--no-browser", "--port", port_text_});
  ASSERT_TRUE(wait_for_text(launcher, "📋 Config:")) << everything_said(launcher);
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("restart " + std::to_string(round));
    ASSERT_TRUE(wait_until([&] { return port_accepts(port_); }, 10s));
    bv::testing::HttpClient client("127.0.0.1", port_);
    client.set_read_timeout(5);
    const auto answer = client.post("/restart", "", "text/plain");
    ASSERT_TRUE(answer) << everything_said(launcher);
    EXPECT_EQ(answer->status, 200);
    ASSERT_TRUE(wait_until([&] { return restarts_in(log_text()) == round; }, 10s)) << log_text();
  }
  EXPECT_TRUE(wait_until([&] { return port_accepts(port_); }, 10s));
  const std::string said = everything_said(launcher);
  EXPECT_FALSE(contains(said, "cannot listen")) << said;
  EXPECT_FALSE(contains(said, "unexpected --listen-fd")) << said;
  EXPECT_TRUE(launcher.running());
  launcher.send_signal(SIGTERM);
  EXPECT_EQ(launcher.wait_for_exit(EXIT_WAIT), 0);
}


// Alerts on connections kept open from one request to the next, as tunnel agents and HTTP
// libraries send them: a restart hands the connections to the next run, so none is closed
// under a request and every alert is answered and logged.
TEST_F(LauncherTest, KeptAliveConnectionsLoseNoAlertThroughRestarts) {
  Process& launcher = start({"--no-browser", "--port", port_text_});
  ASSERT_TRUE(wait_for_text(launcher, "📋 Config:")) << everything_said(launcher);

  constexpr int CLIENTS = 8;
  constexpr int RESTARTS = 4;
  std::atomic<int> sent{0};
  std::atomic<int> failed{0};
  std::atomic<int> connections{0};  // opened by the clients, first ones included
  std::atomic<bool> done{false};
  std::vector<std::thread> clients;
  for (int i = 0; i < CLIENTS; ++i) {
    clients.emplace_back([&] {
      bv::testing::HttpClient client("127.0.0.1", port_);
      client.set_keep_alive(true);
      client.set_read_timeout(10);
      while (!done) {
        if (client.kept_fd() < 0) ++connections;
        ++sent;
        const auto answer = client.post("/webhook", WEBHOOK, "application/json");
        if (!answer || answer->status != 200) ++failed;
        std::this_thread::sleep_for(20ms);
      }
    });
  }
  for (int round = 1; round <= RESTARTS; ++round) {
    SCOPED_TRACE("restart " + std::to_string(round));
    std::this_thread::sleep_for(500ms);
    bv::testing::HttpClient client("127.0.0.1", port_);
    const auto answer = client.post("/restart", "", "application/json");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_TRUE(wait_until([&] { return count_of(log_text(), "✅ Serving on") == round + 1u; }, 10s)) << log_text();
  }
  std::this_thread::sleep_for(500ms);
  done = true;
  for (std::thread& thread : clients) thread.join();

  EXPECT_EQ(failed, 0) << "of " << sent;
  EXPECT_EQ(count_of(log_text(), "📨 Alert [tradingview]"), static_cast<std::size_t>(sent.load()));
  // A connection ends only after its hundredth request, never at a restart.
  EXPECT_LE(connections, CLIENTS + sent / 100 + CLIENTS);
  EXPECT_EQ(count_of(log_text(), RESTARTING), static_cast<std::size_t>(RESTARTS));
  launcher.send_signal(SIGTERM);
  EXPECT_EQ(launcher.wait_for_exit(EXIT_WAIT), 0);
}

// A TCP socket bound to [::1]:port and listening; ok() is false where the system has no
// IPv6 loopback.
class Ipv6Listener {
 public:
  explicit Ipv6Listener(int port) : fd_(::socket(AF_INET6, SOCK_STREAM, 0)) {
    set_cloexec(fd_);
    const int on = 1;
    ::setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(static_cast<uint16_t>(port));
    address.sin6_addr = in6addr_loopback;
    ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd_, 8) == 0;
    error_ = ok_ ? 0 : errno;
  }
  ~Ipv6Listener() { ::close(fd_); }
  Ipv6Listener(const Ipv6Listener&) = delete;
  Ipv6Listener& operator=(const Ipv6Listener&) = delete;
  bool ok() const { return ok_; }
  int error() const { return error_; }

 private:
  int fd_;
  bool ok_ = false;
  int error_ = 0;
};

bool has_ipv6_loopback() { return Ipv6Listener(0).ok(); }

// Browsers try "localhost" on [::1] before 127.0.0.1: a program of another account listening
// there would get the pages and the alerts meant for this one. The launcher refuses to
// start, in the words it has for a busy port.
TEST_F(LauncherTest, ListenerOnTheIpv6LoopbackIsABusyPort) {
  if (!has_ipv6_loopback()) GTEST_SKIP() << "no IPv6 loopback";
  fs::create_directories(config_dir_);
  std::ofstream(config_dir_ / ".first_run_complete").close();
  Ipv6Listener squatter(port_);
  ASSERT_TRUE(squatter.ok());
  Process& launcher = start({"--port", port_text_});
  ASSERT_EQ(launcher.wait_for_exit(EXIT_WAIT), 0) << everything_said(launcher);
  const std::string said = output_of(launcher);
  EXPECT_TRUE(contains(said, "⚠️ Server already running on port " + port_text_ + "\n   Dashboard: http://localhost:" +
                                 port_text_ + "/dashboard\n   Setup: " + setup_url(port_) + "\n"))
      << said;
  EXPECT_FALSE(contains(said, "🚀 Starting")) << said;
  EXPECT_FALSE(port_accepts(port_));  // nothing left on 127.0.0.1 either
}

// Held from the start to the end, across restarts, and served like 127.0.0.1.
TEST_F(LauncherTest, LauncherHoldsTheIpv6LoopbackToo) {
  if (!has_ipv6_loopback()) GTEST_SKIP() << "no IPv6 loopback";
  Process& launcher = start({"--no-browser", "--port", port_text_});
  ASSERT_TRUE(wait_for_text(launcher, "📋 Config:")) << everything_said(launcher);
  const bv::testing::Headers named_localhost{{"Host", "localhost:" + port_text_}};
  for (int round = 0; round <= 1; ++round) {
    SCOPED_TRACE("after " + std::to_string(round) + " restarts");
    const Ipv6Listener squatter(port_);
    EXPECT_FALSE(squatter.ok());
    EXPECT_EQ(squatter.error(), EADDRINUSE);
    bv::testing::HttpClient client("::1", port_);
    const auto page = client.get("/dashboard", named_localhost);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    if (round == 0) {
      ASSERT_TRUE(client.post("/restart", named_localhost, "", "application/json"));
      ASSERT_TRUE(wait_until([&] { return count_of(log_text(), "✅ Serving on") == 2u; }, 10s)) << log_text();
    }
  }
  launcher.send_signal(SIGTERM);
  EXPECT_EQ(launcher.wait_for_exit(EXIT_WAIT), 0);
}

}  // namespace
}  // namespace bv::testing

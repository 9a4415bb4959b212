// The server stand-in's endpoints, driven over HTTP on a free loopback port.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <httplib.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "server/pages.hpp"
#include "server/request_guard.hpp"
#include "server/server_run.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_home.hpp"

namespace bv::server {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using bv::testing::wait_until;

const std::string TRADINGVIEW =
    R"({"ticker": "MES1!", "price": 5234.5, "alert_name": "MES Long Entry", "time": "2026-05-27T14:30:00Z"})";

class ServerTest : public ::testing::Test {
 protected:
  void start(const std::string& config_text) {
    std::ofstream(dir_ / "config.json") << config_text;
    port_ = bv::testing::free_loopback_port();
    RunSettings settings{port_, BV_RESOURCE_DIR, (dir_ / "config.json").string(),
                         (dir_ / ".restart_requested").string()};
    runner_ = std::thread([this, settings] { status_ = ServerRun(settings).run(); });
    ASSERT_TRUE(wait_until([&] { return bv::testing::port_accepts(port_); }, 10s));
  }

  // POST /restart, then take the marker as the launcher would; the run must end.
  void restart_and_join() {
    auto answer = client().Post("/restart", "", "application/json");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    const fs::path marker = dir_ / ".restart_requested";
    ASSERT_TRUE(wait_until([&] { return fs::exists(marker); }, 10s));
    EXPECT_FALSE(bv::testing::port_accepts(port_)) << "the port must be free before the marker";
    fs::remove(marker);
    runner_.join();
    EXPECT_EQ(status_, 0);
  }

  void TearDown() override {
    if (runner_.joinable()) restart_and_join();
  }

  httplib::Client client() {
    httplib::Client c("127.0.0.1", port_);
    c.set_connection_timeout(2);
    c.set_read_timeout(5);
    return c;
  }

  bv::testing::TempHome home_;
  fs::path dir_ = home_.path();
  int port_ = 0;
  int status_ = -1;
  std::thread runner_;
};

TEST_F(ServerTest, AlertEndpointsAnswerWithTheNormalizedRecord) {
  start("{}");
  auto webhook = client().Post("/webhook", TRADINGVIEW, "application/json");
  ASSERT_TRUE(webhook);
  EXPECT_EQ(webhook->status, 200);
  const auto record = nlohmann::ordered_json::parse(webhook->body);
  EXPECT_EQ(record["text"], "MES1! BUY @ 5234.5 — MES Long Entry");
  EXPECT_EQ(record["source"], "tradingview");

  // A relayed message without keys of its own takes the endpoint's hint.
  auto relayed = client().Post("/alert", R"({"content": "go long MES"})", "application/json");
  ASSERT_TRUE(relayed);
  EXPECT_EQ(relayed->status, 200);
  EXPECT_EQ(nlohmann::ordered_json::parse(relayed->body)["source"], "discord");

  // A relayed message may name its source with something other than text.
  auto numbered = client().Post("/alert", R"({"content": "sell", "source": 7})", "application/json");
  ASSERT_TRUE(numbered);
  EXPECT_EQ(numbered->status, 200);

  auto dashboard = client().Get("/dashboard");
  ASSERT_TRUE(dashboard);
  EXPECT_NE(dashboard->body.find("MES1! BUY @ 5234.5"), std::string::npos);
  EXPECT_NE(dashboard->body.find("<td>buy: &quot;long&quot;</td>"), std::string::npos);
}

TEST_F(ServerTest, BadBodiesAreRefusedWithAReason) {
  start("{}");
  struct Case {
    std::string body;
    int status;
  };
  const Case cases[] = {
      {"not json", 400},
      {"[1, 2]", 400},
      {R"({"ticker": 5})", 400},  // a ticker that is not text
      {"[1e400]", 400},           // a number beyond a double
      // At the parser's depth limit, but the record around it is too deep to write.
      {R"({"a": )" + std::string(999, '[') + std::string(999, ']') + "}", 400},
      {std::string(2 << 20, ' '), 413},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 20));
    auto answer = client().Post("/webhook", c.body, "application/json");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status);
    if (c.status == 400) {
      EXPECT_TRUE(nlohmann::ordered_json::parse(answer->body).contains("error"));
    }
  }
}

TEST_F(ServerTest, OtherSitesCannotReachIt) {
  start("{}");
  httplib::Headers evil_origin{{"Origin", "https://evil.example"}};
  auto forged = client().Post("/restart", evil_origin, "", "application/json");
  ASSERT_TRUE(forged);
  EXPECT_EQ(forged->status, 403);
  EXPECT_FALSE(fs::exists(dir_ / ".restart_requested"));

  httplib::Headers extension{{"Origin", "chrome-extension://abcdefghijklmnop"}};
  auto relayed = client().Post("/alert", extension, R"({"content": "sell"})", "application/json");
  ASSERT_TRUE(relayed);
  EXPECT_EQ(relayed->status, 200);

  auto rebound = client().Get("/setup", httplib::Headers{{"Host", "evil.example:" + std::to_string(port_)}});
  ASSERT_TRUE(rebound);
  EXPECT_EQ(rebound->status, 403);
}

TEST_F(ServerTest, BrokenConfigurationIsShownAndAlertsWait) {
  start(R"({"server": {"port": "not a number"}, "brokers": {"projectx": {"enabled": true}}})");
  auto setup = client().Get("/setup");
  ASSERT_TRUE(setup);
  EXPECT_EQ(setup->status, 200);
  EXPECT_NE(setup->body.find("failed to load"), std::string::npos);
  EXPECT_NE(setup->body.find((dir_ / "config.json").string()), std::string::npos);

  auto webhook = client().Post("/webhook", TRADINGVIEW, "application/json");
  ASSERT_TRUE(webhook);
  EXPECT_EQ(webhook->status, 503);
}

TEST_F(ServerTest, SetupShowsTheFileEscaped) {
  start(R"({"alerts": {"note": "<script>alert(1)</script>"}})");
  auto setup = client().Get("/setup");
  ASSERT_TRUE(setup);
  EXPECT_EQ(setup->body.find("<script>"), std::string::npos);
  EXPECT_NE(setup->body.find("&lt;script&gt;"), std::string::npos);
}

// What `curl -X POST http://localhost:5555/restart` sends: no body, no Content-Length.
TEST_F(ServerTest, RestartNeedsNoBody) {
  start("{}");
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port_));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string request = "POST /restart HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  ASSERT_EQ(::write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
  char reply[64] = {};
  const ssize_t n = ::read(fd, reply, sizeof reply - 1);
  ::close(fd);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(reply).rfind("HTTP/1.1 200", 0), 0u) << reply;
  ASSERT_TRUE(wait_until([&] { return fs::exists(dir_ / ".restart_requested"); }, 10s));
  fs::remove(dir_ / ".restart_requested");
  runner_.join();
  EXPECT_EQ(status_, 0);
}

TEST(RequestGuard, HostAndOriginTables) {
  struct HostCase {
    const char* host;
    bool allowed;
  };
  for (const HostCase& c : {HostCase{"", true}, {"localhost", true}, {"localhost:5555", true},
                            {"127.0.0.1:80", true}, {"evil.example", false},
                            {"localhost.evil.example:5555", false}, {"localhost:", false}}) {
    EXPECT_EQ(is_local_host_header(c.host), c.allowed) << c.host;
  }
  struct OriginCase {
    const char* origin;
    bool allowed;
  };
  for (const OriginCase& c : {OriginCase{"", true}, {"http://localhost:5555", true},
                              {"http://127.0.0.1:5555", true}, {"http://localhost:8080", false},
                              {"https://evil.example", false}, {"null", false},
                              {"moz-extension://id", true}}) {
    EXPECT_EQ(is_allowed_origin(c.origin, 5555), c.allowed) << c.origin;
  }
}

}  // namespace
}  // namespace bv::server

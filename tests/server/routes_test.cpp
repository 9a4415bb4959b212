// The route table as a client meets it: every method on every path, from this computer and
// through a tunnel, gives the status and Allow header the table promises.
#include <array>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "common/webhook_token.hpp"
#include "tests/server/server_fixture.hpp"

namespace bv::server::testing {
namespace {

namespace fs = std::filesystem;

TEST_F(ServerTest, EveryMethodOnEveryPathFromHereAndThroughATunnel) {
  const std::string token = ensure_webhook_token(webhook_token_path(dir_.string()));
  const std::string secret = "/webhook/" + token;
  // A restart reaches its handler, which cannot make the marker: the run goes on.
  fs::create_directory(marker_);
  start("{}");
  const std::array<std::string, 4> methods = {"GET", "HEAD", "POST", "PUT"};
  struct Row {
    std::string path;
    std::array<int, 4> local;  // for each of methods, from this computer
    std::string allow;         // with each 405
    int tunnelled_post;        // through a tunnel; any other method gets 404 there
  };
  const Row rows[] = {
      {"/", {302, 302, 405, 405}, "GET, HEAD", 404},
      {"/setup", {200, 200, 405, 405}, "GET, HEAD", 404},
      {"/dashboard", {200, 200, 405, 405}, "GET, HEAD", 404},
      {"/webhook", {405, 405, 200, 405}, "POST", 404},
      {secret, {405, 405, 200, 405}, "POST", 200},
      {"/alert", {405, 405, 200, 405}, "POST", 404},
      {"/restart", {405, 405, 500, 405}, "POST", 404},
      {"/nowhere", {404, 404, 404, 404}, "", 404},
      {"/webhook/" + std::string(32, 'A'), {404, 404, 404, 404}, "", 404},
      {"/webhook/", {404, 404, 404, 404}, "", 404},
  };
  const bv::testing::Headers forwarded = {{"X-Forwarded-For", "203.0.113.9"}};
  for (const Row& row : rows) {
    for (std::size_t m = 0; m < methods.size(); ++m) {
      const std::string& method = methods[m];
      const std::string body = method == "POST" ? TRADINGVIEW : "";
      SCOPED_TRACE(method + " " + row.path);
      const auto local = client().request(method, row.path, {}, body);
      ASSERT_TRUE(local);
      EXPECT_EQ(local->status, row.local[m]) << local->body;
      EXPECT_EQ(local->header("Allow"), local->status == 405 ? row.allow : "");
      if (method != "HEAD" && local->status == 404) {
        EXPECT_EQ(local->body, "{\"error\":\"no such page: " + row.path + "\"}");
      }
      if (method != "HEAD" && local->status == 405) {
        EXPECT_EQ(local->body, "{\"error\":\"" + method + " is not allowed on " + row.path + "\"}");
      }

      SCOPED_TRACE("through a tunnel");
      const auto tunnelled = client().request(method, row.path, forwarded, body);
      ASSERT_TRUE(tunnelled);
      EXPECT_EQ(tunnelled->status, method == "POST" ? row.tunnelled_post : 404) << tunnelled->body;
      EXPECT_EQ(tunnelled->header("Allow"), "");
      if (tunnelled->status == 404) {
        EXPECT_EQ(tunnelled->body, "") << "nothing of the page for a tunnel";
      }
    }
  }
  fs::remove(marker_);
}

}  // namespace
}  // namespace bv::server::testing

// A server run that ends: at once, with status 1 and one line on the terminal saying why
// and where the log is when it failed, with status 0 when it ended normally.
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/launcher/launcher_fixture.hpp"
#include "tests/support/http_client.hpp"

namespace bv::testing {
namespace {

namespace fs = std::filesystem;

TEST_F(LauncherTest, EndedServerRunEndsTheLauncherAtOnceAndAFailureSaysWhy) {
  enum class Server { stand_in, fake, not_a_module };
  struct Case {
    const char* name;
    Server server;
    const char* fake_actions;
    bool hold_port;  // bound without listening: the probe fails and so does the server's bind
    int status;
    const char* reason;  // the text after "❌ Server run failed: "; nullptr for none
  };
  const Case cases[] = {
      {"port held by a process that does not listen", Server::stand_in, "", true, 1, "exit status 1"},
      {"entry point returns an error", Server::fake, "fail", false, 1, "exit status 3"},
      {"an exception escapes the entry point", Server::fake, "throw", false, 1, "fake server threw"},
      {"module cannot be loaded", Server::not_a_module, "", false, 1, "cannot load server: "},
      {"run ends normally", Server::fake, "end", false, 0, nullptr},
  };
  const std::string log = (bin_ / "brackenvolde.log").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    switch (c.server) {
      case Server::stand_in: use_stand_in(); break;
      case Server::fake: use_fake_server(c.fake_actions); break;
      case Server::not_a_module: std::ofstream(bin_ / "server_projectx_v2.so") << "not a module\n"; break;
    }
    std::optional<PortHolder> holder;
    if (c.hold_port) {
      holder.emplace(port_, /*listen=*/false);
      ASSERT_TRUE(holder->ok());
    }

    Process& launcher = start({"--no-browser", "--port", port_text_});
    // Well within the 15-second readiness wait: the launcher stopped waiting at once.
    ASSERT_EQ(launcher.wait_for_exit(8s), c.status) << everything_said(launcher);
    const std::string terminal = output_of(launcher);
    const std::string said = everything_said(launcher);
    if (c.reason != nullptr) {
      const std::string line = "❌ Server run failed: " + std::string(c.reason);
      const auto start_of_line = terminal.find(line);
      ASSERT_NE(start_of_line, std::string::npos) << terminal;
      const std::string rest = terminal.substr(start_of_line);
      EXPECT_TRUE(contains(rest.substr(0, rest.find('\n') + 1), " — details in " + log + "\n")) << rest;
      EXPECT_EQ(count_of(terminal, "❌"), 1u) << terminal;
      EXPECT_TRUE(contains(log_text(), line)) << log_text();
    } else {
      EXPECT_FALSE(contains(said, "❌")) << said;
    }
    EXPECT_FALSE(contains(said, "⚠️ Server may still be starting...")) << said;
    EXPECT_FALSE(contains(said, "📊 Dashboard:")) << said;
  }
}

// A module gone by the time a restart comes (uninstalled under a running launcher) ends the
// launcher as one missing at the start does: its line, status 1, and no wait for a run.
TEST_F(LauncherTest, ModuleGoneByARestartEndsTheLauncherWithStatusOne) {
  use_stand_in();
  Process& launcher = start({"--no-browser", "--port", port_text_});
  ASSERT_TRUE(wait_for_text(launcher, "📋 Config:")) << everything_said(launcher);
  fs::remove(bin_ / "server_projectx_v2.so");  // the running one stays loaded
  bv::testing::HttpClient client("127.0.0.1", port_);
  client.set_read_timeout(5);
  const auto answer = client.post("/restart", "", "application/json");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(launcher.wait_for_exit(10s), 1) << everything_said(launcher);
  const std::string said = everything_said(launcher);
  const std::string missing =
      "❌ Server script not found: " + (bin_ / ".." / "server_projectx_v2.so").string() + "\n";
  ASSERT_TRUE(contains(said, missing)) << said;
  EXPECT_LT(at(said, RESTARTING), at(said, missing)) << said;
  EXPECT_EQ(count_of(said, "❌"), 1u) << said;
}

}  // namespace
}  // namespace bv::testing

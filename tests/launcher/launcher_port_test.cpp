// One port everywhere: the probe, the wait, every address shown or opened and the server
// run use --port, else server.port of the configuration, else 5555.
#include <signal.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/launcher/launcher_fixture.hpp"

namespace bv::testing {
namespace {

namespace fs = std::filesystem;

std::string config_with_port(const std::string& port) {
  return "{\"server\": {\"port\": " + port + "}}";
}

TEST_F(LauncherTest, OnePortFromTheCommandLineElseTheConfiguration) {
  const int other = free_loopback_port();
  ASSERT_NE(other, port_);
  struct Case {
    std::string name;
    std::optional<int> config_port;
    std::vector<std::string> args;
    bool busy;
    int want;
    int unused;  // a port nothing may listen on
  };
  const Case cases[] = {
      {"configuration only", port_, {}, false, port_, other},
      {"--port wins over the configuration", other, {"--port", port_text_}, false, port_, other},
      {"--port with leading zeros is decimal", other, {"--port", "00" + port_text_}, false, port_, other},
      {"configured port busy", other, {}, true, other, port_},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(config_dir_);
    fs::remove(root_ / "opened.txt");
    if (c.config_port) write_config(config_with_port(std::to_string(*c.config_port)));
    std::optional<PortHolder> holder;
    if (c.busy) {
      holder.emplace(c.want, /*listen=*/true);
      ASSERT_TRUE(holder->ok());
    }
    const std::string want = std::to_string(c.want);

    Process& launcher = start(c.args);
    if (c.busy) {
      ASSERT_EQ(launcher.wait_for_exit(EXIT_WAIT), 0);
      EXPECT_TRUE(contains(output_of(launcher), "⚠️ Server already running on port " + want + "\n"));
    } else {
      ASSERT_TRUE(wait_for_text(launcher, "📋 Config:")) << everything_said(launcher);
      const std::string said = everything_said(launcher);
      EXPECT_TRUE(contains(said, "✅ Serving on http://localhost:" + want + "\n")) << said;
      EXPECT_TRUE(contains(said, READY));
      EXPECT_TRUE(contains(said, "📊 Dashboard:  http://localhost:" + want + "/dashboard\n"));
      EXPECT_TRUE(contains(said, "⚙️  Setup:     " + setup_url(c.want) + "\n"));
      EXPECT_EQ(get_status(c.want, "/dashboard"), 200);
      EXPECT_FALSE(port_accepts(c.unused));
    }
    EXPECT_TRUE(wait_until([&] { return contains(opened_urls(), setup_url(c.want)); }, 5s));
    EXPECT_FALSE(contains(everything_said(launcher), ":" + std::to_string(c.unused)));
    launcher.send_signal(SIGINT);
    EXPECT_TRUE(launcher.wait_for_exit(EXIT_WAIT).has_value());
  }
}

// Whatever the configuration holds, a port that is not an integer from 1 to 65535 gives
// way to 5555. Nothing else here may use 5555, so the launcher either serves there or,
// when some other program has it, reports it busy: both name the port it chose.
TEST_F(LauncherTest, ConfigurationWithoutAUsablePortMeansTheDefault) {
  const std::string cases[] = {
      config_with_port("0"),     config_with_port("70000"), config_with_port("\"" + port_text_ + "\""),
      config_with_port(port_text_ + ".5"), "{\"server\": {\"port\": ",
  };
  for (const std::string& config : cases) {
    SCOPED_TRACE(config);
    write_config(config);
    Process& launcher = start({"--no-browser"});
    ASSERT_TRUE(wait_until(
        [&] {
          const std::string said = everything_said(launcher);
          return contains(said, "📊 Dashboard:  http://localhost:5555/dashboard\n") ||
                 contains(said, "⚠️ Server already running on port 5555\n");
        },
        30s))
        << everything_said(launcher);
    EXPECT_FALSE(contains(everything_said(launcher), port_text_ + "/"));
    launcher.send_signal(SIGINT);
    EXPECT_TRUE(launcher.wait_for_exit(EXIT_WAIT).has_value());
  }
}

}  // namespace
}  // namespace bv::testing

// The launcher driven as a user drives it: real processes, a private HOME, a fake browser.
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <brackenvolde/json_value.hpp>
#include "tests/launcher/launcher_fixture.hpp"
#include "tests/support/http_client.hpp"

namespace bv::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Starts the real launcher in the fixture's private directories and judges it by its output, the
// files it leaves, the addresses its fake browser records and the answers of the server it runs. A
// typical test starts a process, waits for "📋 Config:", checks, sends SIGINT and expects status 0.
// What a start does depends on what earlier ones left in the config directory, above all the
// first-run marker and the instance lock, so the order of starts within a test matters. Browser
// effects are polled for, because the opener is a separate process.
TEST_F(LauncherTest, FirstStartWritesConfigServesOpensSetupAndStopsOnCtrlC) {
  Process& launcher = start({"--port", port_text_});
  ASSERT_TRUE(wait_for_text(launcher, "📋 Config:")) << everything_said(launcher);
  const std::string said = everything_said(launcher);

  const fs::path config_file = config_dir_ / "config.json";
  EXPECT_TRUE(contains(said, "║    🤖 Brackenvolde — Prop Trading Automation Suite    ║"));
  EXPECT_TRUE(contains(said, "📄 Created default config: " + config_file.string()));
  EXPECT_LT(at(said, "📄 Created default config"), at(said, "🚀 Starting Brackenvolde..."));
  EXPECT_LT(at(said, "⏳ Waiting for server..."), at(said, READY));
  EXPECT_LT(at(said, READY), at(said, "🌐 Opening browser: " + setup_url(port_)));
  EXPECT_TRUE(contains(said, "📊 Dashboard:  http://localhost:" + port_text_ + "/dashboard"));
  EXPECT_TRUE(contains(said, "⚙️  Setup:     " + setup_url(port_)));
  EXPECT_TRUE(contains(said, "📋 Config:    " + config_file.string()));

  const auto config = nlohmann::ordered_json::parse(read_text(config_file));
  EXPECT_EQ(config.begin().key(), "server");
  EXPECT_EQ(config["server"]["port"], 5555);
  EXPECT_TRUE(fs::exists(config_dir_ / ".first_run_complete"));
  EXPECT_TRUE(wait_until([&] { return contains(opened_urls(), setup_url(port_)); }, 5s));
  // The browser inherits neither the instance lock nor the log.
  ASSERT_TRUE(wait_until([&] { return contains(read_text(root_ / "opener-fds.txt"), "/dev/null"); }, 5s));
  EXPECT_FALSE(contains(read_text(root_ / "opener-fds.txt"), ".launcher.lock"));
  EXPECT_FALSE(contains(read_text(root_ / "opener-fds.txt"), "brackenvolde.log"));
  EXPECT_EQ(get_status(port_, "/setup"), 200);
  EXPECT_EQ(get_status(port_, "/dashboard"), 200);

  launcher.send_signal(SIGINT);
  EXPECT_EQ(launcher.wait_for_exit(EXIT_WAIT), 0);
  EXPECT_TRUE(contains(everything_said(launcher), "\n🛑 Shutting down..."));
}

// Three starts on one directory: the quiet one writes the config but no marker, the second
// therefore still opens the setup page and writes the marker, and the third opens nothing.
TEST_F(LauncherTest, NoBrowserStartLeavesFirstRunForTheNextStart) {
  {
    Process& quiet = start({"--no-browser", "--port", port_text_});
    ASSERT_TRUE(wait_for_text(quiet, "📋 Config:")) << everything_said(quiet);
    EXPECT_TRUE(fs::exists(config_dir_ / "config.json"));
    // A marker written here would use up the first run without the user ever having seen the setup
    // page.
    EXPECT_FALSE(fs::exists(config_dir_ / ".first_run_complete"));
    quiet.send_signal(SIGINT);
    // The next start needs both the port and the lock, so the test cannot go on unless this one
    // has ended.
    ASSERT_EQ(quiet.wait_for_exit(EXIT_WAIT), 0);
  }
  Process& second = start({"--port", port_text_});
  ASSERT_TRUE(wait_for_text(second, "📋 Config:")) << everything_said(second);
  // The config file from the quiet start is kept, so first run is decided by the marker and not by
  // a missing config.
  EXPECT_FALSE(contains(output_of(second), "📄 Created default config"));
  EXPECT_TRUE(fs::exists(config_dir_ / ".first_run_complete"));
  EXPECT_TRUE(wait_until([&] { return contains(opened_urls(), setup_url(port_)); }, 5s));
  second.send_signal(SIGINT);
  ASSERT_EQ(second.wait_for_exit(EXIT_WAIT), 0);

  // With the marker present, later starts leave the browser alone.
  fs::remove(root_ / "opened.txt");
  Process& third = start({"--port", port_text_});
  ASSERT_TRUE(wait_for_text(third, "📋 Config:")) << everything_said(third);
  EXPECT_FALSE(contains(everything_said(third), "🌐 Opening browser"));
  third.send_signal(SIGINT);
  EXPECT_EQ(third.wait_for_exit(EXIT_WAIT), 0);
  // Checked after the exit and with the earlier record deleted, so an address here could come only
  // from the third start.
  EXPECT_EQ(opened_urls(), "");
}

// The first instance is left running throughout. Later starts must end with status 0, since
// finding an instance already there is no error, and must not disturb it.
TEST_F(LauncherTest, SecondStartReportsTheRunningInstanceAndOpensSetup) {
  Process& first = start({"--no-browser", "--port", port_text_});
  ASSERT_TRUE(wait_for_text(first, "📋 Config:")) << everything_said(first);

  Process& second = start({"--port", port_text_});
  EXPECT_EQ(second.wait_for_exit(EXIT_WAIT), 0);
  EXPECT_TRUE(contains(output_of(second), "⚠️ Brackenvolde is already running.\n"));
  EXPECT_TRUE(wait_until([&] { return contains(opened_urls(), setup_url(port_)); }, 5s));

  Process& quiet = start({"--no-browser", "--port", port_text_});
  EXPECT_EQ(quiet.wait_for_exit(EXIT_WAIT), 0);
  // --no-browser also holds when the start only reports an instance that is already there.
  EXPECT_FALSE(contains(output_of(quiet), "🌐 Opening browser"));

  EXPECT_TRUE(first.running());
  EXPECT_EQ(get_status(port_, "/dashboard"), 200);
}

// Here the port is taken by something that is not a launcher, so no instance lock is held and the
// message names the port instead of the instance.
TEST_F(LauncherTest, BusyPortIsReportedWithoutStartingAServer) {
  struct Case {
    bool first_run_done;
    bool no_browser;
    bool opens_browser;
  };
  // The browser opens only when the first run is still due and --no-browser is absent: {false,
  // false} opens it, while setting either one to true prints the addresses instead.
  const Case cases[] = {
      {true, false, false},
      {false, false, true},
      {false, true, false},
  };
  // Held across all cases, and listening, so that a connection to the port succeeds as it would
  // with a real server.
  PortHolder holder(port_, /*listen=*/true);
  ASSERT_TRUE(holder.ok());
  for (const Case& c : cases) {
    SCOPED_TRACE("first_run_done=" + std::to_string(c.first_run_done) +
                 " no_browser=" + std::to_string(c.no_browser));
    // Each case starts from an empty state; a marker or a recorded address left by the case before
    // would decide the outcome.
    fs::remove_all(config_dir_);
    fs::remove(root_ / "opened.txt");
    if (c.first_run_done) {
      fs::create_directories(config_dir_);
      // An empty file is enough, as the marker counts by being there.
      std::ofstream(config_dir_ / ".first_run_complete").close();
    }
    std::vector<std::string> args{"--port", port_text_};
    if (c.no_browser) args.push_back("--no-browser");
    Process& launcher = start(args);
    ASSERT_EQ(launcher.wait_for_exit(EXIT_WAIT), 0);
    const std::string said = output_of(launcher);
    EXPECT_TRUE(contains(said, "⚠️ Server already running on port " + port_text_ + "\n"));
    EXPECT_EQ(contains(said, "🌐 Opening browser: " + setup_url(port_)), c.opens_browser);
    // The two addresses are printed exactly when no browser is opened, so the user gets to the
    // pages either way.
    EXPECT_EQ(contains(said, "   Dashboard: http://localhost:" + port_text_ + "/dashboard\n   Setup: " +
                                 setup_url(port_) + "\n"),
              !c.opens_browser);
    EXPECT_FALSE(contains(said, "🚀 Starting"));
    // The busy port is noticed before the default config is written, even on a first start.
    EXPECT_FALSE(fs::exists(config_dir_ / "config.json"));
  }
}

// A request left behind by an earlier run must not restart the new server as soon as supervision
// begins.
TEST_F(LauncherTest, StaleRestartMarkerIsDroppedBeforeTheServerStarts) {
  fs::create_directories(config_dir_);
  std::ofstream(config_dir_ / ".restart_requested").close();
  Process& launcher = start({"--no-browser", "--port", port_text_});
  ASSERT_TRUE(wait_for_text(launcher, "📋 Config:")) << everything_said(launcher);
  EXPECT_FALSE(fs::exists(config_dir_ / ".restart_requested"));
  std::this_thread::sleep_for(2500ms);  // two supervision rounds
  // Absence can be shown only by waiting: if the marker had been taken for a request, the restart
  // message would be out by now.
  EXPECT_FALSE(contains(everything_said(launcher), RESTARTING));
  EXPECT_TRUE(launcher.running());
}

// The request goes through the server's own HTTP endpoint. Two rounds show that the server started
// by a restart can be restarted in turn.
TEST_F(LauncherTest, RestartRequestStartsAFreshServerRun) {
  Process& launcher = start({"--no-browser", "--port", port_text_});
  ASSERT_TRUE(wait_for_text(launcher, "📋 Config:")) << everything_said(launcher);
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("restart " + std::to_string(round));
    bv::testing::HttpClient client("127.0.0.1", port_);
    client.set_read_timeout(5);
    auto answer = client.post("/restart", "", "application/json");
    // An ASSERT because the next line dereferences the answer, which is empty when the request
    // failed.
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    ASSERT_TRUE(wait_until(
        [&] {
          // The log keeps growing across restarts, so messages are counted from its beginning:
          // round 1 waits for one, round 2 for two, and the message of round 1 cannot satisfy
          // round 2.
          const std::string log = log_text();
          std::size_t count = 0;
          for (auto p = log.find(RESTARTING); p != std::string::npos; p = log.find(RESTARTING, p + 1)) {
            ++count;
          }
          return count == static_cast<std::size_t>(round);
        },
        10s))
        << log_text();
    // The port may refuse connections between the old run and the new one, so the page is polled
    // for.
    EXPECT_TRUE(wait_until([&] { return get_status(port_, "/dashboard") == 200; }, 10s));
    // Only the server run is replaced; the launcher process stays the same.
    EXPECT_TRUE(launcher.running());
  }
  // A marker still present would count as another request.
  EXPECT_FALSE(fs::exists(config_dir_ / ".restart_requested"));
}

// A flock lock lasts until every copy of its descriptor is closed. If the browser inherited one,
// it would keep the lock after the launcher's death and block each later start.
TEST_F(LauncherTest, LockDiesWithAKilledLauncherEvenWhileItsBrowserLives) {
  // Has to come before the first start, so that the browser is still alive when the launcher is
  // killed.
  make_opener_linger();
  {
    Process& first = start({"--port", port_text_});
    // Waits for the recorded address and not for the banner: only then is it certain that the
    // browser process exists.
    ASSERT_TRUE(wait_until([&] { return contains(opened_urls(), setup_url(port_)); }, 30s))
        << everything_said(first);
    // SIGKILL cannot be caught, so no cleanup code runs and the lock has to go by the death of the
    // process alone.
    first.send_signal(SIGKILL);
    ASSERT_TRUE(first.wait_for_exit(EXIT_WAIT).has_value());
  }
  // The server must let go of the port as well, or the next start would stop at a busy port and
  // say nothing about the lock.
  ASSERT_TRUE(wait_until([&] { return !port_accepts(port_); }, 5s));
  Process& next = start({"--no-browser", "--port", port_text_});
  ASSERT_TRUE(wait_for_text(next, "📋 Config:")) << everything_said(next);
  EXPECT_FALSE(contains(output_of(next), "already running"));
}

// Several values would be good ports to a lenient parser: 0x15b3 is 5555, 0x4a39 is 19001 and 5e3
// is 5000. Others test the range: 65536 is one above the highest port, 000000 is zero, and the
// long row of nines overflows any built-in integer. The last two combine options that exclude each
// other.
TEST_F(LauncherTest, BadOptionsPrintUsageAndExitTwo) {
  // A port is decimal digits only: no other base, sign, space, fraction or exponent.
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"},           {"--port", "abc"},   {"--port", "0"},    {"--port", "65536"},
      {"--port"},            {"--port", "0x4a39"}, {"--port", "+5555"}, {"--port", "-1"},
      {"--port", " 5555"},   {"--port", "5555 "}, {"--port", "5e3"},  {"--port", "5555.0"},
      {"--port", ""},        {"--port", "000000"}, {"--port", "99999999999999999999999"},
      {"--port=0x15b3"},     {"--stop", "--status"}, {"--status", "--autostart", "on"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0] + (args.size() > 1 ? " '" + args[1] + "'" : ""));
    Process& launcher = start(args);
    EXPECT_EQ(launcher.wait_for_exit(EXIT_WAIT), 2);
    const std::string said = output_of(launcher);
    // The usage text has to come first, with the error after it.
    EXPECT_EQ(said.rfind("Usage: brackenvolde [--help] [--version] [--no-browser] [--port PORT] [--stop] "
                         "[--status] [--autostart on|off|status] [--new-webhook-token] [--server-module PATH]\n",
                         0),
              0u)
        << said;
    EXPECT_TRUE(contains(said, "brackenvolde: error: "));
    // Options are judged before anything touches the disk, so a mistyped command leaves no config
    // directory behind.
    EXPECT_FALSE(fs::exists(config_dir_));
  }
}

// Looks for fragments only, so the help text can be reworded or wrapped differently without
// breaking the test.
TEST_F(LauncherTest, HelpDescribesTheOptions) {
  Process& launcher = start({"--help"});
  EXPECT_EQ(launcher.wait_for_exit(EXIT_WAIT), 0);
  const std::string said = output_of(launcher);
  for (const char* part : {"Brackenvolde Launcher", "--no-browser", "Skip browser open", "--port",
                           "Server port", "--stop", "--status", "--version"}) {
    EXPECT_TRUE(contains(said, part)) << part;
  }
}

// With the module gone from beside the executable, the launcher has to end by itself with status 1
// instead of supervising nothing.
TEST_F(LauncherTest, MissingServerModuleEndsWithStatusOne) {
  fs::remove(bin_ / "server_projectx_v2.so");
  Process& launcher = start({"--no-browser", "--port", port_text_});
  EXPECT_EQ(launcher.wait_for_exit(10s), 1);
  // The message shows the path one directory up with its ".." unresolved; a normalized path would
  // not match.
  const fs::path fallback = bin_ / ".." / "server_projectx_v2.so";
  EXPECT_TRUE(contains(output_of(launcher), "❌ Server script not found: " + fallback.string() + "\n"))
      << output_of(launcher);
}

// Installs the runtime component into a scratch prefix and runs the executable from the bundle,
// where the server module lies in Resources and not beside the launcher.
TEST_F(LauncherTest, PackagedAppFindsItsResourcesAndLogsBesideTheExecutable) {
#ifdef BV_NO_INSTALL_RULES
  // GTEST_SKIP returns from the test, so nothing below runs in such a build, though it is still
  // compiled.
  GTEST_SKIP() << "this build has no install rules";
#endif
  const fs::path prefix = root_ / "installed";
  const std::string install = std::string(BV_CMAKE_COMMAND) + " --install " + BV_BUILD_DIR +
                              " --prefix " + prefix.string() + " --component runtime > " +
                              (root_ / "install.txt").string() + " 2>&1";
  // Nothing below makes sense without the bundle, so a failed install ends the test and shows the
  // output captured in install.txt.
  ASSERT_EQ(std::system(install.c_str()), 0) << read_text(root_ / "install.txt");
  const fs::path contents = prefix / "Brackenvolde.app" / "Contents";
  Process& launcher = start({"--no-browser", "--port", port_text_},
                            {.launcher = contents / "MacOS" / "brackenvolde"});
  // Reads the log inside the bundle directly, which proves its place as well as the start.
  ASSERT_TRUE(wait_until(
      [&] { return contains(read_text(contents / "MacOS" / "brackenvolde.log"), "📋 Config:"); }, 30s))
      << output_of(launcher);
  const fs::path module = contents / "Resources" / "server_projectx_v2.so";
  // Names the module actually loaded, so finding another copy, for instance the one in the build
  // tree, would fail here.
  EXPECT_TRUE(contains(output_of(launcher), "   Server: " + module.string() + "\n"));
  EXPECT_EQ(get_status(port_, "/setup"), 200);
  launcher.send_signal(SIGINT);
  EXPECT_EQ(launcher.wait_for_exit(EXIT_WAIT), 0);
}

}  // namespace
}  // namespace bv::testing

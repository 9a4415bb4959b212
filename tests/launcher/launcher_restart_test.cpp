// Restart requests: honoured from the moment the server starts, only when the marker is a
// file, and not forever.
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "launcher/restart_guard.hpp"
#include "tests/launcher/launcher_fixture.hpp"
#include "tests/support/http_client.hpp"

namespace bv::testing {
namespace {

namespace fs = std::filesystem;

bool exists_without_following(const fs::path& path) {
  struct stat found {};
  return ::lstat(path.c_str(), &found) == 0;
}

TEST_F(LauncherTest, RestartRequestedBeforeTheServerIsReadyLeadsToAFreshRun) {
  struct Case {
    const char* name;
    const char* fake_server;  // nullptr: the stand-in, asked by POST /restart
  };
  const Case cases[] = {
      {"a run that asks before it ever listens", "restart,serve"},
      {"stand-in asked as soon as its port answers", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.fake_server != nullptr) {
      use_fake_server(c.fake_server);
    } else {
      use_stand_in();
    }
    Process& launcher = start({"--no-browser", "--port", port_text_});
    if (c.fake_server == nullptr) {
      ASSERT_TRUE(wait_until([&] { return port_accepts(port_); }, 30s)) << everything_said(launcher);
      bv::testing::HttpClient client("127.0.0.1", port_);
      client.set_read_timeout(5);
      auto answer = client.post("/restart", "", "application/json");
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->status, 200);
    }
    ASSERT_TRUE(wait_for_text(launcher, RESTARTING, 14s)) << everything_said(launcher);
    ASSERT_TRUE(wait_for_text(launcher, "📋 Config:")) << everything_said(launcher);
    EXPECT_TRUE(wait_until([&] { return port_accepts(port_); }, 10s));
    if (c.fake_server == nullptr) {
      EXPECT_EQ(get_status(port_, "/dashboard"), 200);
    }
    const std::string said = everything_said(launcher);
    EXPECT_EQ(count_of(said, RESTARTING), 1u) << said;
    // The stand-in serves on the launcher's socket, which takes connections before any run
    // accepts: its first run may answer the readiness probe before the restart request.
    if (c.fake_server != nullptr) {
      EXPECT_LT(at(said, RESTARTING), at(said, READY)) << said;
    }
    EXPECT_FALSE(fs::exists(config_dir_ / ".restart_requested"));
    EXPECT_TRUE(launcher.running());
    launcher.send_signal(SIGINT);
    EXPECT_EQ(launcher.wait_for_exit(EXIT_WAIT), 0);
  }
}

// After a restart the terminal says the fresh run is up and what its file means now: the
// line about a file fixed since is not left standing as the last word.
TEST_F(LauncherTest, EachRestartSaysReadyAgainWithTheTroubleAsItIsNow) {
  const std::string config = (config_dir_ / "config.json").string();
  const std::string refused = "⚠️ The server refuses every alert until the file is fixed: " + config +
                              ":1:23: error: trailing comma before '}'; run brackenvolde-config check";
  const std::string warned = "⚠️ " + config + R"(: warning: unknown key "prot" in server; did you mean "port"?)" +
                             "; run brackenvolde-config check";
  write_config(R"({"server": {"port": 1,},})");
  Process& launcher = start({"--no-browser", "--port", port_text_}, {.on_terminal = true});
  ASSERT_TRUE(wait_for_text(launcher, "📋 Config:")) << everything_said(launcher);
  const auto restart = [&] {
    HttpClient client("127.0.0.1", port_);
    client.set_read_timeout(5);
    const auto answer = client.post("/restart", "", "application/json");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
  };
  struct Step {
    const char* name;
    const char* file;
    std::string trouble;  // "" for none
  };
  const Step steps[] = {
      {"fixed", R"({"server": {"host": "localhost"}})", ""},
      {"a warning since", R"({"server": {"prot": 1}})", warned},
  };
  std::size_t restarts = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    write_config(step.file);
    restart();
    ++restarts;
    ASSERT_TRUE(wait_until([&] { return count_of(launcher.terminal_text(), READY) == restarts + 1; }, 30s))
        << launcher.terminal_text();
    // The trouble is printed right after the readiness line; give it that moment.
    std::this_thread::sleep_for(500ms);
    const std::string screen = launcher.terminal_text();
    const std::string after = screen.substr(screen.rfind(READY));
    EXPECT_EQ(count_of(screen, RESTARTING), restarts) << screen;
    if (step.trouble.empty()) {
      EXPECT_FALSE(contains(after, "⚠️")) << screen;
    } else {
      EXPECT_EQ(after, READY + "\n" + step.trouble + "\n") << screen;
    }
  }
  // The start-up line stays where it was, once, above the first restart.
  const std::string screen = launcher.terminal_text();
  EXPECT_EQ(count_of(screen, refused), 1u) << screen;
  EXPECT_LT(at(screen, refused), at(screen, RESTARTING));
  launcher.send_signal(SIGINT);
  EXPECT_EQ(launcher.wait_for_exit(EXIT_WAIT), 0);
}

// Restarts that come too fast are slowed down, never the end of the launcher: it would
// free the port for any other program to take, with the next webhook.
TEST_F(LauncherTest, ServerAskingForARestartOnEveryStartIsSlowedAndKeepsThePort) {
  use_fake_server("restart");
  Process& launcher = start({"--no-browser", "--port", port_text_}, {.environment = {{"BV_FAKE_SERVER_TAKES_FD", "1"}}});
  const auto waiting = [](int seconds) {
    return "⏳ More than 5 restarts within 60 seconds: waiting " + std::to_string(seconds) + " s before the next one\n";
  };
  ASSERT_TRUE(wait_until([&] { return contains(log_text(), waiting(4)); }, 40s)) << everything_said(launcher);
  EXPECT_TRUE(launcher.running());
  const PortHolder other(port_, true);
  EXPECT_FALSE(other.ok()) << "the launcher holds the port throughout";
  for (const int seconds : {1, 2, 4}) {
    SCOPED_TRACE(seconds);
    EXPECT_EQ(count_of(log_text(), waiting(seconds)), 1u) << log_text();
    EXPECT_EQ(count_of(output_of(launcher), waiting(seconds)), 1u) << output_of(launcher);  // on the terminal too
  }
  EXPECT_GE(count_of(log_text(), RESTARTING), 7u) << log_text();  // five, then one after each wait
  EXPECT_LT(at(log_text(), waiting(1)), at(log_text(), waiting(2)));
  EXPECT_FALSE(contains(everything_said(launcher), "❌")) << everything_said(launcher);
  launcher.send_signal(SIGTERM);
  EXPECT_EQ(launcher.wait_for_exit(EXIT_WAIT), 0);
}

// Only a plain file is a restart request. Whatever else sits at that name is reported
// once and left alone, found at start-up or later.
TEST_F(LauncherTest, SomethingOtherThanAFileAtTheRestartMarkerIsReportedOnceAndIgnored) {
  const fs::path marker = config_dir_ / ".restart_requested";
  struct Case {
    const char* name;
    bool before_start;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"a folder with a file in it, before start", true,
       [&] {
         fs::create_directories(marker);
         std::ofstream(marker / "keep").close();
       }},
      {"an empty folder, during supervision", false, [&] { fs::create_directory(marker); }},
      {"a symlink to a file, during supervision", false,
       [&] {
         std::ofstream(root_ / "target").close();
         fs::create_symlink(root_ / "target", marker);
       }},
      {"a pipe, during supervision", false, [&] { ASSERT_EQ(::mkfifo(marker.c_str(), 0644), 0); }},
  };
  const std::string report = "⚠️ Ignoring " + marker.string() + ": a restart request is a plain file\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(config_dir_);
    if (c.before_start) c.make();
    Process& launcher = start({"--no-browser", "--port", port_text_});
    ASSERT_TRUE(wait_for_text(launcher, "📋 Config:")) << everything_said(launcher);
    if (!c.before_start) c.make();
    ASSERT_TRUE(wait_for_text(launcher, report, 5s)) << everything_said(launcher);
    std::this_thread::sleep_for(2500ms);  // two more supervision rounds
    const std::string said = everything_said(launcher);
    EXPECT_EQ(count_of(said, report), 1u) << said;
    EXPECT_FALSE(contains(said, RESTARTING));
    EXPECT_TRUE(exists_without_following(marker));
    EXPECT_TRUE(launcher.running());
    launcher.send_signal(SIGINT);
    EXPECT_EQ(launcher.wait_for_exit(EXIT_WAIT), 0);
    fs::remove_all(marker);
  }
}

TEST(RestartGuard, AllowsFiveRestartsInAnySixtySeconds) {
  using launcher::RestartGuard;
  struct Case {
    int at_seconds;
    bool allowed;
  };
  const Case cases[] = {
      {0, true},  {1, true},   {2, true},  {3, true}, {4, true},
      {5, false},   // a sixth within 60 s of the first
      {59, false},  // the five are still inside the window
      {60, true},   // the first has left it
      {61, true},   {61, false},  // 2, 3, 4, 60 and 61 fill it again
      {62, true},   {62, false},  // 2 left; the refused ones were never counted
  };
  RestartGuard guard;
  const RestartGuard::Clock::time_point start{};
  for (const Case& c : cases) {
    SCOPED_TRACE("at " + std::to_string(c.at_seconds) + " s");
    EXPECT_EQ(guard.allow(start + std::chrono::seconds(c.at_seconds)), c.allowed);
  }
}

TEST(RestartGuard, WaitsPastTheLimitDoubleUpToAMinuteAndStartOverOnceCalm) {
  using launcher::RestartGuard;
  RestartGuard guard;
  const RestartGuard::Clock::time_point start{};
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(guard.allow(start));
  for (const int seconds : {1, 2, 4, 8, 16, 32, 60, 60}) {
    SCOPED_TRACE(seconds);
    EXPECT_FALSE(guard.allow(start));
    EXPECT_EQ(guard.next_wait().count(), seconds);
  }
  EXPECT_TRUE(guard.allow(start + std::chrono::minutes(5)));
  EXPECT_EQ(guard.next_wait().count(), 1) << "a restart let through starts the doubling again";
}

}  // namespace
}  // namespace bv::testing

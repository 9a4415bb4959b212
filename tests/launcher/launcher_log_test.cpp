// The log: named on the terminal before output moves there, echoed to a terminal the
// launcher was started from, kept in the user's state folder when the executable's folder
// cannot be written, and rotated past 10 MiB without losing or splitting a line.
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/launcher/launcher_fixture.hpp"
#include "tests/support/http_client.hpp"

namespace bv::testing {
namespace {

namespace fs = std::filesystem;

TEST_F(LauncherTest, LauncherLinesReachTheTerminalItStartedFromAsWellAsTheLog) {
  // No opener on PATH, so the browser fallback lines are printed after the redirection.
  fs::create_directories(root_ / "nothing");
  const std::string log = (bin_ / "brackenvolde.log").string();
  const std::string announcement = "   Log: " + log + "\n";
  const std::string launcher_lines[] = {
      READY + "\n", "⚠️ Could not open browser: ", "   Please open manually: " + setup_url(port_) + "\n",
      "📊 Dashboard:  http://localhost:" + port_text_ + "/dashboard\n", GOODBYE};
  const std::string server_line = "✅ Serving on http://localhost:" + port_text_ + "\n";
  for (const bool on_terminal : {true, false}) {
    SCOPED_TRACE(on_terminal ? "standard output is a terminal" : "standard output is a file");
    fs::remove_all(config_dir_);
    fs::remove(bin_ / "brackenvolde.log");
    Process& launcher = start({"--port", port_text_},
                              {.environment = {{"PATH", (root_ / "nothing").string()}},
                               .on_terminal = on_terminal});
    ASSERT_TRUE(wait_for_text(launcher, "📋 Config:")) << everything_said(launcher);
    launcher.send_signal(SIGINT);
    ASSERT_EQ(launcher.wait_for_exit(EXIT_WAIT), 0);

    const std::string screen = on_terminal ? launcher.terminal_text() : output_of(launcher);
    EXPECT_EQ(count_of(screen, announcement), 1u) << screen;
    for (const std::string& line : launcher_lines) {
      EXPECT_TRUE(contains(log_text(), line)) << line;
      // Echoed only to a terminal; otherwise the output is what it always was.
      EXPECT_EQ(contains(screen, line), on_terminal) << line << "\n" << screen;
    }
    EXPECT_LT(at(screen, announcement), at(screen, READY));
    if (on_terminal) {
      // The first start's lines as the README shows them: the run opens, then the wait.
      EXPECT_LT(at(screen, "🚀 Starting Brackenvolde...\n"), at(screen, announcement)) << screen;
      EXPECT_LT(at(screen, announcement), at(screen, "⏳ Waiting for server...\n")) << screen;
      EXPECT_LT(at(screen, "⏳ Waiting for server...\n"), at(screen, READY)) << screen;
    }
    EXPECT_FALSE(contains(screen, server_line)) << screen;  // the server's own lines stay in the log
    EXPECT_TRUE(contains(log_text(), server_line));
    EXPECT_FALSE(contains(log_text(), announcement));
  }
}

// As root, permission bits do not stop a write, so the launcher runs as an unprivileged
// user then; otherwise the folder is made read-only.
TEST_F(LauncherTest, LogFallsBackToTheUserStateFolderWhenTheExecutableFolderIsReadOnly) {
  StartOptions how;
  constexpr uid_t NOBODY = 65534;
  if (::geteuid() == 0) {
    const bool has_setpriv = std::system("command -v setpriv > /dev/null 2>&1") == 0;
    if (!has_setpriv) GTEST_SKIP() << "running as root without setpriv to drop privileges";
    how.prefix = {"setpriv", "--reuid=" + std::to_string(NOBODY), "--regid=" + std::to_string(NOBODY),
                  "--clear-groups"};
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
  } else {
    fs::permissions(bin_, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  }
  auto make_own = [&](const fs::path& dir) {
    fs::create_directories(dir);
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown(dir.c_str(), NOBODY, NOBODY), 0);
    }
  };
  make_own(home_);
  make_own(root_ / "state");

  struct Case {
    const char* name;
    std::string xdg_state_home;
    fs::path want;
  };
  const Case cases[] = {
      {"XDG_STATE_HOME empty", "", home_ / ".local/state/brackenvolde/brackenvolde.log"},
      {"XDG_STATE_HOME set", (root_ / "state").string(), root_ / "state/brackenvolde/brackenvolde.log"},
      {"XDG_STATE_HOME relative", "state", home_ / ".local/state/brackenvolde/brackenvolde.log"},
  };
  const std::string primary = (bin_ / "brackenvolde.log").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    how.environment["XDG_STATE_HOME"] = c.xdg_state_home;
    Process& launcher = start({"--no-browser", "--port", port_text_}, how);
    ASSERT_TRUE(wait_until([&] { return contains(read_text(c.want), "📋 Config:"); }, 30s))
        << output_of(launcher);
    EXPECT_TRUE(contains(output_of(launcher), "   Log: " + c.want.string() + " (cannot write " + primary +
                                                  ": Permission denied)\n"))
        << output_of(launcher);
    EXPECT_TRUE(contains(read_text(c.want), "✅ Serving on http://localhost:" + port_text_ + "\n"));
    launcher.send_signal(SIGTERM);
    EXPECT_EQ(launcher.wait_for_exit(EXIT_WAIT), 0);
    EXPECT_TRUE(contains(read_text(c.want), GOODBYE));
    EXPECT_FALSE(fs::exists(primary));
    fs::remove(c.want);
  }
}

// Every alert line, by its number: how often it appears in the files, and any line that
// looks like an alert but is not one whole.
struct AlertCount {
  std::map<int, int> seen;
  int broken = 0;
};

AlertCount count_alert_lines(const std::vector<std::string>& texts) {
  const std::string head = "📨 Alert [tradingview] MES1! BUY @ 5234.5 — Load ";
  const std::string tail = " Long Entry";
  AlertCount count;
  for (const std::string& text : texts) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      if (!contains(line, "📨")) continue;
      const bool whole = line.rfind(head, 0) == 0 && line.size() > head.size() + tail.size() &&
                         line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
      if (!whole) {
        ++count.broken;
        continue;
      }
      ++count.seen[std::stoi(line.substr(head.size(), line.size() - head.size() - tail.size()))];
    }
  }
  return count;
}

TEST_F(LauncherTest, LogRotatesPastTenMebibytesKeepingThreeOlderFilesAndEveryLine) {
  const fs::path log = bin_ / "brackenvolde.log";
  auto numbered = [&](int n) { return fs::path(log.string() + "." + std::to_string(n)); };
  {
    // 32 KiB short of the limit: the alerts themselves push the log past it.
    std::ofstream nearly_full(log, std::ios::binary);
    const std::string filler(1023, 'x');
    for (int i = 0; i < 10 * 1024 - 32; ++i) nearly_full << filler << '\n';
  }
  for (int n = 1; n <= 3; ++n) std::ofstream(numbered(n)) << "older " << n << "\n";

  Process& launcher = start({"--no-browser", "--port", port_text_});
  ASSERT_TRUE(wait_until([&] { return port_accepts(port_); }, 30s)) << output_of(launcher);
  // Alerts go out from the moment the server listens until well after the rotation.
  bv::testing::HttpClient client("127.0.0.1", port_);
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);  // else every request waits for a delayed acknowledgement
  client.set_read_timeout(5);
  int sent = 0;
  std::optional<int> sent_at_rotation;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline && (!sent_at_rotation || sent < *sent_at_rotation + 300)) {
    const std::string body = R"({"ticker": "MES1!", "price": 5234.5, "alert_name": "Load )" +
                             std::to_string(sent) + R"( Long Entry", "time": "2026-12-15T14:30:00Z"})";
    auto answer = client.post("/webhook", body, "application/json");
    ASSERT_TRUE(answer && answer->status == 200) << sent;
    ++sent;
    if (!sent_at_rotation && read_text(numbered(3)) == "older 2\n") sent_at_rotation = sent;
  }
  ASSERT_TRUE(sent_at_rotation.has_value()) << "no rotation; log size " << fs::file_size(log);
  ASSERT_TRUE(wait_until([&] { return count_alert_lines({read_text(log)}).seen.count(sent - 1) == 1; }, 5s));

  EXPECT_EQ(read_text(numbered(3)), "older 2\n");
  EXPECT_EQ(read_text(numbered(2)), "older 1\n");
  EXPECT_EQ(read_text(numbered(1)).substr(0, 1024), std::string(1023, 'x') + "\n");
  EXPECT_FALSE(fs::exists(numbered(4)));
  EXPECT_LT(fs::file_size(log), 1024u * 1024u);
  const AlertCount before = count_alert_lines({read_text(numbered(1))});
  const AlertCount after = count_alert_lines({read_text(log)});
  EXPECT_GT(before.seen.size(), 0u);  // the rotation came in the middle of the load
  EXPECT_GT(after.seen.size(), 0u);
  const AlertCount all = count_alert_lines({read_text(numbered(1)), read_text(log)});
  EXPECT_EQ(all.broken, 0);
  EXPECT_EQ(all.seen.size(), static_cast<std::size_t>(sent));
  for (const auto& [number, times] : all.seen) {
    if (times != 1) ADD_FAILURE() << "alert " << number << " appears " << times << " times";
  }
  launcher.send_signal(SIGINT);
  EXPECT_EQ(launcher.wait_for_exit(EXIT_WAIT), 0);
}

}  // namespace
}  // namespace bv::testing

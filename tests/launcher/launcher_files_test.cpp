// Files in the configuration folder that someone else planted or left: a link is never
// written through, a pipe never waited on, a folder open to others is narrowed, and the
// first start never writes over a configuration saved meanwhile. Also a closed output.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/launcher/launcher_fixture.hpp"
#include "tests/support/http_client.hpp"

namespace bv::testing {
namespace {

namespace fs = std::filesystem;

constexpr uid_t NOBODY = 65534;

bool exists_without_following(const fs::path& path) {
  struct stat found {};
  return ::lstat(path.c_str(), &found) == 0;
}

// A first start with the browser: the first-run mark is made after the page opens. A pipe
// or a link there is refused with one line, and supervision goes on (a restart is acted on).
TEST_F(LauncherTest, FirstRunMarkThatIsAPipeOrALinkIsRefusedAndTheLauncherGoesOn) {
  const fs::path mark = config_dir_ / ".first_run_complete";
  const fs::path target = root_ / "created-through-the-link";
  struct Case {
    const char* name;
    std::function<void()> plant;
  };
  const Case cases[] = {
      {"a pipe", [&] { ASSERT_EQ(::mkfifo(mark.c_str(), 0600), 0); }},
      {"a link", [&] { fs::create_symlink(target, mark); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(config_dir_);
    fs::create_directories(config_dir_);
    c.plant();
    Process& launcher = start({"--port", port_text_});
    ASSERT_TRUE(wait_for_text(launcher, "📋 Config:")) << everything_said(launcher);
    EXPECT_TRUE(contains(everything_said(launcher), "⚠️ cannot create " + mark.string() +
                                                        ": not a plain file — the setup page opens again at the next start\n"))
        << everything_said(launcher);
    EXPECT_FALSE(fs::exists(target));
    HttpClient client("127.0.0.1", port_);
    client.set_read_timeout(5);
    const auto restart = client.post("/restart", "", "application/json");
    ASSERT_TRUE(restart);
    EXPECT_EQ(restart->status, 200);
    EXPECT_TRUE(wait_for_text(launcher, RESTARTING, 10s)) << everything_said(launcher);
    launcher.send_signal(SIGTERM);
    EXPECT_EQ(launcher.wait_for_exit(EXIT_WAIT), 0);
  }
}

// A folder of ours that others may write into is narrowed: nobody can then plant a
// restart request. The folders above it are opened for the test, so that only the
// configuration folder's own mode stands in the way.
TEST_F(LauncherTest, ConfigurationFolderOpenToOthersIsNarrowedWithOneLine) {
  fs::create_directories(config_dir_);
  for (const fs::path& dir : {root_, home_, home_ / ".config"}) fs::permissions(dir, fs::perms(0755));
  fs::permissions(config_dir_, fs::perms(0777));
  Process& launcher = start({"--no-browser", "--port", port_text_});
  ASSERT_TRUE(wait_for_text(launcher, "📋 Config:")) << everything_said(launcher);
  EXPECT_EQ(count_of(everything_said(launcher), "⚠️ " + config_dir_.string() +
                                                    " was writable by other accounts: narrowed to 0700\n"),
            1u)
      << everything_said(launcher);
  EXPECT_EQ(fs::status(config_dir_).permissions() & fs::perms::all, fs::perms(0700));
  if (::geteuid() == 0 && std::system("command -v setpriv > /dev/null 2>&1") == 0) {
    const ProgramRun planted = run_program(
        "setpriv", {"--reuid=" + std::to_string(NOBODY), "--regid=" + std::to_string(NOBODY), "--clear-groups",
                    "touch", (config_dir_ / ".restart_requested").string()});
    EXPECT_NE(planted.exit_code, 0);
    EXPECT_FALSE(exists_without_following(config_dir_ / ".restart_requested"));
  }
  launcher.send_signal(SIGTERM);
  EXPECT_EQ(launcher.wait_for_exit(EXIT_WAIT), 0);
}

// A `set` that saves while the first start is under way: the launcher waits for the
// configuration lock before it looks, and never writes the defaults over the saved file.
TEST_F(LauncherTest, FirstStartNeverWritesOverAConfigurationSavedMeanwhile) {
  fs::create_directories(config_dir_);
  const int lock = ::open((config_dir_ / ".config.json.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);  // a `set` under way
  Process& launcher = start({"--no-browser", "--port", port_text_});
  std::this_thread::sleep_for(1500ms);  // the launcher is at its first start by now
  const std::string saved = R"({"telegram": {"enabled": false}})";
  write_config(saved);
  ::close(lock);  // the `set` is done
  ASSERT_TRUE(wait_for_text(launcher, "📋 Config:")) << everything_said(launcher);
  EXPECT_FALSE(contains(everything_said(launcher), "📄 Created default config")) << everything_said(launcher);
  EXPECT_EQ(read_text(config_dir_ / "config.json"), saved);
  launcher.send_signal(SIGTERM);
  EXPECT_EQ(launcher.wait_for_exit(EXIT_WAIT), 0);
}

// `brackenvolde | head -1`: the reader goes after one line, and the launcher goes on with
// a log and a server that takes alerts.
TEST_F(LauncherTest, ClosedOutputPipeIsAWriteErrorNotTheEnd) {
  Process& pipeline = start({"--no-browser", "--port", port_text_},
                            {.prefix = {"/bin/sh", "-c", "\"$0\" \"$@\" | head -1"}});
  ASSERT_TRUE(wait_until([&] { return contains(log_text(), "📋 Config:"); }, 30s)) << log_text();
  HttpClient client("127.0.0.1", port_);
  client.set_read_timeout(5);
  const auto alert = client.post("/webhook", R"({"ticker": "MES1!", "alert_name": "MES Long Entry"})",
                                 "application/json");
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->status, 200);
  EXPECT_TRUE(pipeline.running()) << "the launcher ended with its output";
  Process& stop = start({"--stop"});
  EXPECT_EQ(stop.wait_for_exit(15s), 0) << output_of(stop);
  EXPECT_TRUE(pipeline.wait_for_exit(EXIT_WAIT).has_value());
}

}  // namespace
}  // namespace bv::testing

// What the launcher's surroundings can do to it: another account, standard descriptors
// closed by whatever started it, a configuration folder that cannot be written, an empty
// HOME, libraries planted in the working folder.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/launcher/launcher_fixture.hpp"
#include "tests/support/http_client.hpp"

namespace bv::testing {
namespace {

namespace fs = std::filesystem;

constexpr uid_t NOBODY = 65534;

unsigned mode_of(const fs::path& path) {
  struct stat found {};
  if (::lstat(path.c_str(), &found) != 0) return 0;
  return found.st_mode & 07777;
}

std::string octal(unsigned mode) {
  std::ostringstream text;
  text << std::oct << mode;
  return text.str();
}

const std::string ALREADY_RUNNING = "⚠️ Brackenvolde is already running.\n";

TEST_F(LauncherTest, ConfigurationFolderAndLockFileAreTheUsersAlone) {
  const fs::path dot_config = home_ / ".config";
  const fs::path lock = config_dir_ / ".launcher.lock";
  struct Case {
    const char* name;
    std::function<void()> before;  // what is there before the launcher starts
    unsigned folder_mode;  // 0700 when the launcher made it (and ~/.config with it)
    unsigned lock_mode;
  };
  std::vector<Case> cases = {
      {"a fresh home", [] {}, 0700, 0600},
      {"a lock file left readable to all by an earlier version",
       [&] {
         fs::create_directories(config_dir_);
         fs::permissions(config_dir_, fs::perms(0755));
         std::ofstream(lock).close();
         fs::permissions(lock, fs::perms(0644));
       },
       0755, 0600},
  };
  if (::geteuid() == 0) {
    cases.push_back({"another account's lock file is left to its owner",
                     [&] {
                       fs::create_directories(config_dir_);
                       fs::permissions(config_dir_, fs::perms(0755));
                       std::ofstream(lock).close();
                       fs::permissions(lock, fs::perms(0644));
                       ASSERT_EQ(::chown(lock.c_str(), NOBODY, NOBODY), 0);
                     },
                     0755, 0644});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dot_config);
    c.before();
    Process& launcher = start({"--no-browser", "--port", port_text_});
    ASSERT_TRUE(wait_for_text(launcher, "📋 Config:")) << everything_said(launcher);
    EXPECT_EQ(octal(mode_of(config_dir_)), octal(c.folder_mode));
    EXPECT_EQ(octal(mode_of(lock)), octal(c.lock_mode));
    if (c.folder_mode == 0700) {
      EXPECT_EQ(octal(mode_of(dot_config)), "700");
    }
    launcher.send_signal(SIGTERM);
    EXPECT_EQ(launcher.wait_for_exit(EXIT_WAIT), 0);
  }

  SCOPED_TRACE("a folder made by brackenvolde-config");
  fs::remove_all(dot_config);
  const ProgramRun set = run_program((bin_ / "brackenvolde-config").string(), {"set", "server.port", "6123"}, "",
                                     {{"HOME", home_.string()}});
  ASSERT_EQ(set.exit_code, 0) << set.err;
  EXPECT_EQ(octal(mode_of(config_dir_)), "700");
  EXPECT_EQ(octal(mode_of(dot_config)), "700");
}

// Started with standard output and error closed, the lock file would become descriptor 1:
// written over by the launcher's lines, and released when the output moves to the log.
TEST_F(LauncherTest, ClosedStandardStreamsCannotTakeTheLock) {
  StartOptions closed;
  closed.prefix = {"/bin/sh", "-c", "exec \"$0\" \"$@\" >&- 2>&-"};
  Process& first = start({"--no-browser", "--port", port_text_}, closed);
  ASSERT_TRUE(wait_until([&] { return contains(log_text(), "📋 Config:"); }, 30s)) << log_text();
  EXPECT_TRUE(contains(log_text(), READY)) << log_text();

  Process& second = start({"--no-browser", "--port", port_text_});
  ASSERT_EQ(second.wait_for_exit(EXIT_WAIT), 0);
  EXPECT_TRUE(contains(output_of(second), ALREADY_RUNNING)) << output_of(second);
  std::ifstream state(config_dir_ / ".launcher.state");
  pid_t pid = 0;
  state >> pid;
  EXPECT_EQ(pid, first.pid());
  EXPECT_EQ(fs::file_size(config_dir_ / ".launcher.lock"), 0u);
  EXPECT_TRUE(first.running());
  EXPECT_EQ(get_status(port_, "/dashboard"), 200);
}

// A configuration folder that cannot be written once the server is up: the first-start
// mark and a restart cannot be made; the launcher says so and goes on supervising, and
// the server goes on serving. As root, permission bits stop nothing, so the launcher runs
// as an unprivileged user then.
TEST_F(LauncherTest, ReadOnlyConfigurationFolderAfterReadyIsAWarningAndServingGoesOn) {
  StartOptions how;
  how.environment["XDG_STATE_HOME"] = "";
  if (::geteuid() == 0) {
    if (std::system("command -v setpriv > /dev/null 2>&1") != 0) {
      GTEST_SKIP() << "running as root without setpriv to drop privileges";
    }
    how.prefix = {"setpriv", "--reuid=" + std::to_string(NOBODY), "--regid=" + std::to_string(NOBODY),
                  "--clear-groups"};
    fs::permissions(root_, fs::perms(0755));
  }
  write_config("{}\n");
  std::ofstream(config_dir_ / ".launcher.lock").close();
  if (::geteuid() == 0) {
    for (const fs::path& path : {home_, home_ / ".config", config_dir_, config_dir_ / "config.json",
                                 config_dir_ / ".launcher.lock"}) {
      ASSERT_EQ(::chown(path.c_str(), NOBODY, NOBODY), 0) << path;
    }
  }
  fs::permissions(config_dir_, fs::perms(0500));

  Process& launcher = start({"--port", port_text_}, how);
  const fs::path first_run = config_dir_ / ".first_run_complete";
  const std::string warning = "⚠️ cannot create " + first_run.string() +
                              ": Permission denied — the setup page opens again at the next start\n";
  const fs::path log = ::geteuid() == 0 ? home_ / ".local/state/brackenvolde/brackenvolde.log"
                                        : bin_ / "brackenvolde.log";
  ASSERT_TRUE(wait_until([&] { return contains(read_text(log), "📋 Config:"); }, 30s))
      << output_of(launcher) << read_text(log);
  EXPECT_TRUE(contains(read_text(log), warning)) << read_text(log);
  EXPECT_LT(at(read_text(log), READY), at(read_text(log), warning));
  EXPECT_TRUE(contains(read_text(log), setup_url(port_)));

  bv::testing::HttpClient client("127.0.0.1", port_);
  client.set_read_timeout(5);
  const auto restart = client.post("/restart", "", "application/json");
  ASSERT_TRUE(restart);
  EXPECT_EQ(restart->status, 500);
  EXPECT_EQ(restart->body, "{\"error\":\"cannot create " + (config_dir_ / ".restart_requested").string() +
                               ": Permission denied\"}");
  EXPECT_EQ(get_status(port_, "/dashboard"), 200);
  std::this_thread::sleep_for(1500ms);  // a supervision round
  EXPECT_FALSE(contains(read_text(log), RESTARTING));
  EXPECT_TRUE(launcher.running());
  launcher.send_signal(SIGTERM);
  EXPECT_EQ(launcher.wait_for_exit(EXIT_WAIT), 0);
  fs::permissions(config_dir_, fs::perms(0700));
}

TEST_F(LauncherTest, EmptyHomeIsRefused) {
  const std::vector<std::vector<std::string>> commands = {{"--no-browser", "--port", port_text_}, {"--stop"}};
  for (const std::vector<std::string>& args : commands) {
    SCOPED_TRACE(args.front());
    Process& launcher = start(args, {.environment = {{"HOME", ""}}});
    ASSERT_EQ(launcher.wait_for_exit(EXIT_WAIT), 1) << output_of(launcher);
    EXPECT_TRUE(contains(output_of(launcher), "brackenvolde: HOME is empty: set it to your home folder, "
                                              "where ~/.config/brackenvolde is kept\n"))
        << output_of(launcher);
    EXPECT_FALSE(port_accepts(port_));
  }
}

// The loader reads an empty entry of a search path as the working folder; none of what
// ships may have one. Every library these programs load is planted there as junk, which
// the loader refuses with an error when it tries it.
TEST_F(LauncherTest, LibrariesPlantedInTheWorkingFolderAreNotLoaded) {
  const fs::path planted = root_ / "downloads";
  fs::create_directories(planted);
  for (const char* name : {"libbv_config.so.0", "libbv_alerts.so.0", "libstdc++.so.6", "libgcc_s.so.1", "libm.so.6"}) {
    std::ofstream(planted / name) << "not a library\n";
  }
  // And whatever else the server module needs (the HTTP, JSON and regex libraries).
  const ProgramRun needed = run_program("/bin/sh", {"-c", "ldd \"$0\"", (bin_ / "server_projectx_v2.so").string()});
  std::istringstream lines(needed.out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string name, arrow;
    if (words >> name >> arrow && arrow == "=>") std::ofstream(planted / name) << "not a library\n";
  }
  const std::string in_planted = "cd \"$1\" && shift && exec \"$@\"";
  for (const char* program : {"brackenvolde", "brackenvolde-config", "brackenvolde-alert"}) {
    SCOPED_TRACE(program);
    const ProgramRun run = run_program("/bin/sh", {"-c", in_planted, "sh", planted.string(),
                                                   (bin_ / program).string(), "--help"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
  }
  SCOPED_TRACE("the server module");
  Process& launcher =
      start({"--no-browser", "--port", port_text_}, {.prefix = {"/bin/sh", "-c", in_planted, "sh", planted.string()}});
  ASSERT_TRUE(wait_for_text(launcher, "📋 Config:")) << everything_said(launcher);
  EXPECT_EQ(get_status(port_, "/dashboard"), 200);
  launcher.send_signal(SIGTERM);
  EXPECT_EQ(launcher.wait_for_exit(EXIT_WAIT), 0);
}

}  // namespace
}  // namespace bv::testing

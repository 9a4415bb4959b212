// Stopping without a terminal: SIGTERM and SIGHUP say goodbye like Ctrl-C, and
// `brackenvolde --stop` stops the instance that holds the lock, never another process.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/launcher/launcher_fixture.hpp"

namespace bv::testing {
namespace {

namespace fs = std::filesystem;

TEST_F(LauncherTest, ShutdownSignalsDuringSupervisionSayGoodbye) {
  struct Case {
    const char* name;
    int signal;
  };
  const Case cases[] = {{"Ctrl-C", SIGINT}, {"kill or a service manager", SIGTERM}, {"logout", SIGHUP}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Process& launcher = start({"--no-browser", "--port", port_text_});
    ASSERT_TRUE(wait_for_text(launcher, "📋 Config:")) << everything_said(launcher);
    launcher.send_signal(c.signal);
    EXPECT_EQ(launcher.wait_for_exit(EXIT_WAIT), 0);
    EXPECT_EQ(count_of(everything_said(launcher), GOODBYE), 1u) << everything_said(launcher);
  }
}

// The lock file carries the lock and nothing else; the state file beside it says who holds
// it, and goes with the instance.
TEST_F(LauncherTest, StopEndsTheRunningInstanceThatTheStateFileNames) {
  const fs::path lock = config_dir_ / ".launcher.lock";
  const fs::path state = config_dir_ / ".launcher.state";
  // A record an earlier version left in the lock file is emptied once the lock is ours.
  fs::create_directories(config_dir_);
  {
    std::ofstream leftover(lock);
    for (int i = 0; i < 200; ++i) leftover << "left over from a crash long ago\n";
  }
  Process& launcher = start({"--no-browser", "--port", port_text_});
  ASSERT_TRUE(wait_for_text(launcher, "📋 Config:")) << everything_said(launcher);
  const std::string id = std::to_string(launcher.pid());
  EXPECT_EQ(fs::file_size(lock), 0u) << read_text(lock);
  const std::string record = read_text(state);
  EXPECT_EQ(record.rfind(id + "\nport " + port_text_ + "\nstarted ", 0), 0u) << record;
  EXPECT_TRUE(contains(record, "\nlog " + (bin_ / "brackenvolde.log").string() + "\n")) << record;
  EXPECT_EQ(fs::status(state).permissions() & fs::perms::all, fs::perms(0600));

  Process& second = start({"--no-browser", "--port", port_text_});
  EXPECT_EQ(second.wait_for_exit(EXIT_WAIT), 0);
  EXPECT_EQ(read_text(state), record);  // the loser leaves it alone
  EXPECT_EQ(fs::file_size(lock), 0u);

  Process& stop = start({"--stop"});
  ASSERT_EQ(stop.wait_for_exit(15s), 0) << output_of(stop);
  EXPECT_EQ(output_of(stop), "🛑 Stopping Brackenvolde (pid " + id + ")...\n✅ Brackenvolde stopped.\n");
  EXPECT_EQ(launcher.wait_for_exit(EXIT_WAIT), 0);
  EXPECT_EQ(count_of(everything_said(launcher), GOODBYE), 1u);
  EXPECT_FALSE(fs::exists(state)) << "removed at exit";
  EXPECT_EQ(fs::file_size(lock), 0u);
}

TEST_F(LauncherTest, StopSaysWhenTheInstanceDoesNotGo) {
  Process& launcher = start({"--no-browser", "--port", port_text_});
  ASSERT_TRUE(wait_for_text(launcher, "📋 Config:")) << everything_said(launcher);
  launcher.send_signal(SIGSTOP);  // hung: the request waits until it runs again
  Process& stop = start({"--stop"});
  EXPECT_EQ(stop.wait_for_exit(20s), 1);
  const std::string id = std::to_string(launcher.pid());
  EXPECT_EQ(output_of(stop), "🛑 Stopping Brackenvolde (pid " + id + ")...\n❌ Brackenvolde (pid " + id +
                                 ") did not stop within 10 seconds.\n");
  launcher.send_signal(SIGCONT);
  EXPECT_EQ(launcher.wait_for_exit(EXIT_WAIT), 0);
  EXPECT_EQ(count_of(everything_said(launcher), GOODBYE), 1u);
}

// No running launcher, or a lock file that names a process that does not hold the lock:
// --stop signals nothing, and succeeds only when no instance runs.
TEST_F(LauncherTest, StopNeverSignalsAProcessThatDoesNotHoldTheLock) {
  const fs::path lock = config_dir_ / ".launcher.lock";
  const fs::path state = config_dir_ / ".launcher.state";
  fs::create_directories(config_dir_);
  Process& bystander = start({"60"}, {.launcher = "/bin/sleep"});
  const std::string bystander_id = std::to_string(bystander.pid());
  Process* holder = nullptr;
  struct Case {
    const char* name;
    std::function<void()> arrange;
    int status;
    std::string said;
  };
  const Case cases[] = {
      {"no lock file", [] {}, 0, "⚠️ Brackenvolde is not running.\n"},
      {"a free lock, a state file naming a live process", [&] { std::ofstream(state) << bystander_id << "\n"; }, 0,
       "⚠️ Brackenvolde is not running.\n"},
      {"a lock held by one process naming another",
       [&] {
         std::ofstream(state) << bystander_id << "\n";
         std::ofstream(lock).close();
         holder = &start({"--exclusive", lock.string(), "sleep", "60"}, {.launcher = "flock"});
         ASSERT_TRUE(wait_until([&] { return lock_is_held(lock); }, 5s));
       },
       1, "❌ Not stopping anything: " + state.string() + " names process " + bystander_id +
              ", which does not hold the instance lock.\n"},
      {"a held lock naming nobody",
       [&] {
         std::ofstream(lock).close();
         holder = &start({"--exclusive", lock.string(), "sleep", "60"}, {.launcher = "flock"});
         ASSERT_TRUE(wait_until([&] { return lock_is_held(lock); }, 5s));
       },
       1, "❌ Not stopping anything: " + state.string() + " names no process, which does not hold the"
          " instance lock.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(lock);
    fs::remove(state);
    c.arrange();
    Process& stop = start({"--stop"});
    EXPECT_EQ(stop.wait_for_exit(15s), c.status);
    EXPECT_EQ(output_of(stop), c.said);
    EXPECT_TRUE(bystander.running());
    if (holder != nullptr) {
      EXPECT_TRUE(holder->running());
      holder->send_signal(SIGKILL);
      EXPECT_TRUE(holder->wait_for_exit(EXIT_WAIT).has_value());
      holder = nullptr;
    }
  }
}

// Something other than a plain file planted at the lock file: a symlink is neither
// followed nor written through, a pipe does not hang the launcher.
TEST_F(LauncherTest, LockFileThatIsNotAPlainFileIsRefused) {
  const fs::path lock = config_dir_ / ".launcher.lock";
  const fs::path target = root_ / "precious.txt";
  struct Case {
    const char* name;
    std::function<void()> plant;
    std::string error;
  };
  const Case cases[] = {
      {"a symlink to a file", [&] { fs::create_symlink(target, lock); },
       "brackenvolde: cannot open " + lock.string() + ": Too many levels of symbolic links\n"},
      {"a pipe", [&] { ASSERT_EQ(::mkfifo(lock.c_str(), 0644), 0); },
       "brackenvolde: cannot use " + lock.string() + ": not a regular file\n"},
  };
  const std::vector<std::string> commands[] = {{"--no-browser", "--port", port_text_}, {"--stop"}};
  for (const Case& c : cases) {
    for (const auto& args : commands) {
      SCOPED_TRACE(std::string(c.name) + ", " + args[0]);
      fs::create_directories(config_dir_);
      std::ofstream(target) << "keep me\n";
      c.plant();
      Process& launcher = start(args);
      EXPECT_EQ(launcher.wait_for_exit(EXIT_WAIT), 1);
      EXPECT_TRUE(contains(output_of(launcher), c.error)) << output_of(launcher);
      EXPECT_EQ(read_text(target), "keep me\n");
      EXPECT_FALSE(port_accepts(port_));
      fs::remove(lock);
    }
  }
}

}  // namespace
}  // namespace bv::testing

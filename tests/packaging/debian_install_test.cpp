// The Debian packages installed on this system with dpkg, as apt installs them, while
// launchers of several accounts run: removing the packages stops every one of them, and an
// upgrade leaves them running on their own version. Needs root (dpkg) and a system where
// the packages are not installed already; the packages are purged again at the end. The
// test DebianPackage.BuildsWithCPack makes the packages once, before these run.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/http_client.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_home.hpp"

namespace bv::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path PACKAGE_DIR = BV_PACKAGE_DIR;
const std::string VERSION = BV_PROJECT_VERSION;
const std::string LIBRARY_PACKAGE = "libbrackenvolde" BV_SOVERSION;
const fs::path INSTALLED_LAUNCHER = "/usr/lib/brackenvolde/brackenvolde";
const std::string HOW_TO_RESTART = "(brackenvolde --stop, then start it)";

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

std::string architecture() {
  const ProgramRun run = run_program("dpkg", {"--print-architecture"});
  return run.out.substr(0, run.out.find('\n'));
}

fs::path package_file(const std::string& name) {
  return PACKAGE_DIR / (name + "_" + VERSION + "_" + architecture() + ".deb");
}

int get_status(int port, const std::string& path) {
  HttpClient client("127.0.0.1", port);
  client.set_connection_timeout(2);
  client.set_read_timeout(5);
  auto result = client.get(path.c_str());
  return result ? result->status : -1;
}

int post_status(int port, const std::string& path) {
  HttpClient client("127.0.0.1", port);
  client.set_connection_timeout(2);
  client.set_read_timeout(5);
  auto result = client.post(path.c_str(), "", "text/plain");
  return result ? result->status : -1;
}

bool installed(const std::string& package) {
  const ProgramRun query = run_program("dpkg-query", {"-W", "-f=${Status}", package});
  return contains(query.out, " installed");
}

// A uid no account has, for a launcher whose account has no name.
uid_t unnamed_uid() {
  for (uid_t uid = 43210;; ++uid) {
    if (run_program("getent", {"passwd", std::to_string(uid)}).exit_code != 0) return uid;
  }
}

// One account with a launcher: its own home, a notify-send of its own that records each
// notification with who sent it and to which session, and a port.
struct Account {
  uid_t uid;
  fs::path home;
  int port;
  std::unique_ptr<Process> launcher;

  fs::path notified() const { return home / "notified.txt"; }
  fs::path log() const { return home / ".local/state/brackenvolde/brackenvolde.log"; }
  std::string bus() const { return "unix:path=/run/user/" + std::to_string(uid) + "/bus"; }

  // The launcher as a desktop session starts it for this account, from the installed package.
  void start(const fs::path& output) {
    launcher = std::make_unique<Process>(
        std::vector<std::string>{"setpriv", "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(uid),
                                 "--clear-groups", "env", "-i", "HOME=" + home.string(),
                                 "PATH=" + (home / "bin").string() + ":/usr/bin:/bin", "DBUS_SESSION_BUS_ADDRESS=" + bus(),
                                 "/usr/bin/brackenvolde", "--no-browser", "--port", std::to_string(port)},
        ProcessOptions{{}, output, output, {}});
  }
};

class DebianInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "installing packages needs root";
    if (run_program("sh", {"-c", "command -v setpriv"}).exit_code != 0) GTEST_SKIP() << "no setpriv";
    if (installed("brackenvolde") || installed(LIBRARY_PACKAGE)) {
      GTEST_SKIP() << "the packages are installed on this system already; not touching them";
    }
    ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);  // made 0700; the accounts must reach their homes
  }

  void TearDown() override {
    for (Account& account : accounts_) account.launcher.reset();  // killed when still running
    if (::geteuid() == 0 && !IsSkipped()) {
      run_program("dpkg", {"--purge", "brackenvolde", LIBRARY_PACKAGE}, {}, {}, 120s);
    }
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  ProgramRun dpkg(const std::vector<std::string>& args) {
    return run_program("dpkg", args, {}, {{"DEBIAN_FRONTEND", "noninteractive"}}, 120s);
  }

  void install(const fs::path& app = package_file("brackenvolde")) {
    const ProgramRun run = dpkg({"-i", app.string(), package_file(LIBRARY_PACKAGE).string()});
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  }

  Account& add_account(uid_t uid) {
    Account& account =
        accounts_.emplace_back(Account{uid, root_ / ("home-" + std::to_string(uid)), free_loopback_port(), nullptr});
    fs::create_directories(account.home / "bin");
    {
      std::ofstream script(account.home / "bin/notify-send");
      script << "#!/bin/sh\nprintf '%s\\n' \"uid=$(id -u) bus=$DBUS_SESSION_BUS_ADDRESS $*\" >> \"$HOME/notified.txt\"\n";
    }
    fs::permissions(account.home / "bin/notify-send", fs::perms::owner_all);
    EXPECT_EQ(run_program("chown", {"-R", std::to_string(uid) + ":" + std::to_string(uid), account.home.string()}).exit_code, 0);
    return account;
  }

  void start_serving(Account& account) {
    const fs::path output = root_ / ("launcher-" + std::to_string(account.uid) + ".out");
    account.start(output);
    ASSERT_TRUE(wait_until([&] { return get_status(account.port, "/setup") == 200; }, 30s)) << read_text(output);
    // Supervising once the summary is in the log.
    ASSERT_TRUE(wait_until([&] { return contains(read_text(account.log()), "📋 Config:"); }, 10s)) << read_text(output);
  }

  const fs::path root_ = make_temp_dir("bv-install-");
  std::deque<Account> accounts_;  // launchers hold references
};

TEST_F(DebianInstall, RemovingThePackagesStopsTheLauncherOfEveryAccount) {
  install();
  for (const uid_t uid : {uid_t{65534}, unnamed_uid()}) start_serving(add_account(uid));
  ASSERT_FALSE(HasFatalFailure());

  const ProgramRun removed = dpkg({"-r", "brackenvolde", LIBRARY_PACKAGE});
  ASSERT_EQ(removed.exit_code, 0) << removed.out << removed.err;
  for (Account& account : accounts_) {
    SCOPED_TRACE(account.uid);
    const std::string who = account.uid == 65534 ? "nobody" : "uid " + std::to_string(account.uid);
    EXPECT_TRUE(contains(removed.out, "brackenvolde: stopping the launcher of " + who + " (pid " +
                                          std::to_string(account.launcher->pid()) +
                                          "), as its package is being removed\n  🛑 Stopping Brackenvolde"))
        << removed.out;
    EXPECT_EQ(account.launcher->wait_for_exit(15s), 0);
    EXPECT_FALSE(port_accepts(account.port));
    // Sent as the account, to its own session, saying why; --stop's own "Brackenvolde
    // stopped." never reaches it, and the stopped launcher sends nothing.
    const std::string why = "uid=" + std::to_string(account.uid) + " bus=" + account.bus() +
                            " --app-name=Brackenvolde --icon=brackenvolde -- Brackenvolde stopped: its package is "
                            "being removed The bot takes no more alerts. Your configuration and log stay; installing "
                            "the package again brings it back.\n";
    EXPECT_TRUE(wait_until([&] { return contains(read_text(account.notified()), why); }, 10s))
        << read_text(account.notified());
    EXPECT_EQ(count_of(read_text(account.notified()), "stopped"), 1u) << read_text(account.notified());
    EXPECT_TRUE(fs::exists(account.home / ".config/brackenvolde/config.json"));  // the account's own files stay
  }
  EXPECT_FALSE(fs::exists(INSTALLED_LAUNCHER));
}

// A later version of the app's package, made from this one: its control file says so, and
// so does its launcher's --version (the same number of characters, so the file keeps its
// layout). Its server module is this one's, under a new file.
fs::path later_package(const fs::path& dir, const std::string& later) {
  const fs::path tree = dir / "tree";
  EXPECT_EQ(run_program("dpkg-deb", {"-R", package_file("brackenvolde").string(), tree.string()}).exit_code, 0);
  const auto replace_all = [](std::string text, const std::string& from, const std::string& to) {
    std::size_t count = 0;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
      ++count;
    }
    EXPECT_GT(count, 0u) << from;
    return text;
  };
  // Each file read whole before it is opened for writing, which empties it.
  const fs::path control = tree / "DEBIAN/control";
  const std::string fields = replace_all(read_text(control), "Version: " + VERSION, "Version: " + later);
  std::ofstream(control, std::ios::trunc) << fields;
  const fs::path launcher = tree / "usr/lib/brackenvolde/brackenvolde";
  const std::string patched = replace_all(read_text(launcher), std::string("\0", 1) + VERSION + std::string("\0", 1),
                                          std::string("\0", 1) + later + std::string("\0", 1));
  std::ofstream(launcher, std::ios::binary | std::ios::trunc) << patched;
  const fs::path made = dir / "later.deb";
  const ProgramRun build = run_program("dpkg-deb", {"--root-owner-group", "-b", tree.string(), made.string()}, {}, {}, 120s);
  EXPECT_EQ(build.exit_code, 0) << build.out << build.err;
  return made;
}

// Lines of /proc/PID/maps that map the server module.
std::vector<std::string> module_mappings(pid_t pid) {
  std::vector<std::string> found;
  std::istringstream maps(read_text("/proc/" + std::to_string(pid) + "/maps"));
  for (std::string line; std::getline(maps, line);) {
    if (contains(line, "/server_projectx_v2.so")) found.push_back(line);
  }
  return found;
}

TEST_F(DebianInstall, AnUpgradeLeavesTheLauncherOnItsVersionAndSaysARestartBringsTheNewOne) {
  std::string later = VERSION;
  later.back() = later.back() == '9' ? '8' : '9';  // "0.1.9": as long as the version it replaces
  const fs::path upgrade = later_package(root_, later);
  ASSERT_FALSE(HasFailure());
  install();
  Account& account = add_account(65534);
  start_serving(account);
  ASSERT_FALSE(HasFatalFailure());
  const pid_t pid = account.launcher->pid();

  const ProgramRun upgraded = dpkg({"-i", upgrade.string()});
  ASSERT_EQ(upgraded.exit_code, 0) << upgraded.out << upgraded.err;
  EXPECT_TRUE(contains(upgraded.out, "brackenvolde: the launcher of nobody (pid " + std::to_string(pid) +
                                         ") keeps running the version it started with until it starts again " +
                                         HOW_TO_RESTART + "\n"))
      << upgraded.out;
  const std::string noticed = "⚠️ Brackenvolde " + later + " is installed now; this launcher keeps running " + VERSION +
                              " until it starts again " + HOW_TO_RESTART + "\n";
  EXPECT_TRUE(wait_until([&] { return contains(read_text(account.log()), noticed); }, 15s)) << read_text(account.log());
  EXPECT_EQ(get_status(account.port, "/setup"), 200);

  // A restart keeps the module this launcher loaded: the file it was mapped from is gone.
  ASSERT_EQ(post_status(account.port, "/restart"), 200);
  const std::string restarted = "⚠️ The server restarts on " + VERSION +
                                ", the version this launcher loaded, not on the installed " + later +
                                ": a new start of the launcher brings that one " + HOW_TO_RESTART + "\n";
  EXPECT_TRUE(wait_until([&] { return count_of(read_text(account.log()), "✅ Server ready\n") == 2; }, 30s))
      << read_text(account.log());
  const std::string log = read_text(account.log());
  EXPECT_LT(log.find("🔄 Restart signal detected"), log.find(restarted)) << log;
  EXPECT_EQ(count_of(log, noticed), 1u) << log;
  EXPECT_EQ(get_status(account.port, "/setup"), 200);
  const std::vector<std::string> mappings = module_mappings(pid);
  ASSERT_FALSE(mappings.empty());
  for (const std::string& mapping : mappings) EXPECT_TRUE(mapping.ends_with(" (deleted)")) << mapping;
  EXPECT_TRUE(account.launcher->running());

  // Removed, the upgraded package stops the launcher of the version before it.
  const ProgramRun removed = dpkg({"-r", "brackenvolde", LIBRARY_PACKAGE});
  ASSERT_EQ(removed.exit_code, 0) << removed.out << removed.err;
  EXPECT_EQ(account.launcher->wait_for_exit(15s), 0);
}

}  // namespace
}  // namespace bv::testing

// `brackenvolde --autostart on|off|status` with a temporary HOME: the entry written,
// reported and removed, the messages, the exit statuses, and what a desktop session's own
// checker makes of the entry.
#include "launcher/autostart.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/process.hpp"
#include "tests/support/temp_home.hpp"

namespace bv::testing {
namespace {

namespace fs = std::filesystem;

const std::string LAUNCHER = std::string(BV_BUILD_BIN_DIR) + "/brackenvolde";

class Autostart : public ::testing::Test {
 protected:
  ProgramRun run(const std::vector<std::string>& args, const std::string& config_home = "") {
    return run_program(LAUNCHER, args, {}, {{"HOME", home_.path().string()}, {"XDG_CONFIG_HOME", config_home}},
                       std::chrono::seconds(20));
  }
  fs::path entry_under(const fs::path& config_home) const { return config_home / "autostart/brackenvolde.desktop"; }

  const TempHome home_;
  const fs::path entry_ = entry_under(home_.path() / ".config");
  const std::string launcher_ = fs::canonical(LAUNCHER).string();
};

TEST_F(Autostart, OnStatusOffRoundTrip) {
  struct Step {
    std::vector<std::string> args;
    int status;
    std::string says;
    bool entry_after;
  };
  const std::string entry = entry_.string();
  const std::string command = launcher_ + " --no-browser";
  const Step steps[] = {
      {{"--autostart", "status"}, 1, "⚠️ Autostart is off: no " + entry + "\n", false},
      {{"--autostart", "off"}, 0, "✅ Autostart is already off: no " + entry + "\n", false},
      {{"--autostart", "on"}, 0, "✅ Autostart on: " + entry + " starts " + command + " at login\n", true},
      {{"--autostart", "on"}, 0, "✅ Autostart is already on: " + entry + "\n", true},
      {{"--autostart=status"}, 0, "✅ Autostart is on: " + entry + " starts " + command + " at login\n", true},
      {{"--autostart", "off"}, 0, "✅ Autostart off: removed " + entry + "\n", false},
      {{"--autostart", "status"}, 1, "⚠️ Autostart is off: no " + entry + "\n", false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.args.back());
    const ProgramRun result = run(step.args);
    EXPECT_EQ(result.exit_code, step.status) << result.err;
    EXPECT_EQ(result.out, step.says);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(fs::exists(entry_), step.entry_after);
  }
  EXPECT_FALSE(fs::exists(entry_.string() + ".tmp"));
}

TEST_F(Autostart, EntryStartsThisLauncherWithoutBrowserAndValidates) {
  ASSERT_EQ(run({"--autostart", "on", "--port", "6123"}).exit_code, 0);
  const std::string text = read_text(entry_);
  EXPECT_NE(text.find("\nExec=" + launcher_ + " --no-browser --port 6123\n"), std::string::npos) << text;
  EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u) << text;
  const ProgramRun validate = run_program("desktop-file-validate", {entry_.string()});
  EXPECT_EQ(validate.exit_code, 0) << validate.out << validate.err;
  EXPECT_EQ(validate.out + validate.err, "");
  // The default port is another entry than this one: status says it differs.
  const ProgramRun status = run({"--autostart", "status"});
  EXPECT_EQ(status.exit_code, 0);
  EXPECT_EQ(status.out, "⚠️ Autostart is on, but " + entry_.string() +
                            " differs from this launcher's entry; --autostart on rewrites it\n");
}

// A pipe, or a file far larger than an entry, is read as some other entry: status says so
// rather than wait on the pipe or read the whole file, and on writes this one over it.
TEST_F(Autostart, PipeOrHugeFileWhereTheEntryBelongsIsAnotherEntry) {
  const std::string differs =
      "⚠️ Autostart is on, but " + entry_.string() + " differs from this launcher's entry; --autostart on rewrites it\n";
  const std::vector<std::pair<std::string, std::function<void()>>> cases = {
      {"pipe", [&] { ASSERT_EQ(::mkfifo(entry_.c_str(), 0600), 0); }},
      {"huge file", [&] { std::ofstream(entry_, std::ios::binary) << std::string(1 << 20, '#'); }},
  };
  for (const auto& [name, make] : cases) {
    SCOPED_TRACE(name);
    fs::create_directories(entry_.parent_path());
    make();
    const ProgramRun status = run({"--autostart", "status"});
    EXPECT_EQ(status.exit_code, 0) << status.err;
    EXPECT_EQ(status.out, differs);
    EXPECT_EQ(run({"--autostart", "on"}).exit_code, 0);
    EXPECT_TRUE(fs::is_regular_file(entry_));
    EXPECT_EQ(run({"--autostart", "status"}).out.rfind("✅ Autostart is on: ", 0), 0u);
    fs::remove(entry_);
  }
}

// The entry is written under a temporary name first: a link planted there is not written
// through (its target is left whole), a pipe there does not hang the launcher.
TEST_F(Autostart, WhatSitsAtTheTemporaryNameIsReplacedNeverFollowed) {
  const fs::path temporary = entry_.string() + ".tmp";
  const fs::path precious = home_.path() / "precious.txt";
  const std::vector<std::pair<std::string, std::function<void()>>> cases = {
      {"link", [&] { fs::create_symlink(precious, temporary); }},
      {"pipe", [&] { ASSERT_EQ(::mkfifo(temporary.c_str(), 0600), 0); }},
  };
  for (const auto& [name, plant] : cases) {
    SCOPED_TRACE(name);
    std::ofstream(precious) << "keep me\n";
    fs::create_directories(entry_.parent_path());
    plant();
    const ProgramRun on = run({"--autostart", "on"});
    EXPECT_EQ(on.exit_code, 0) << on.err;
    EXPECT_EQ(read_text(precious), "keep me\n");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(entry_)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(temporary)));
    fs::remove(entry_);
  }
}

// The folder the desktop session reads: an absolute XDG_CONFIG_HOME, else ~/.config.
TEST_F(Autostart, HonoursAnAbsoluteXdgConfigHome) {
  const fs::path elsewhere = home_.path() / "elsewhere";
  ASSERT_EQ(run({"--autostart", "on"}, elsewhere.string()).exit_code, 0);
  EXPECT_TRUE(fs::exists(entry_under(elsewhere)));
  EXPECT_FALSE(fs::exists(entry_));
  ASSERT_EQ(run({"--autostart", "on"}, "relative/config").exit_code, 0);
  EXPECT_TRUE(fs::exists(entry_));
}

TEST_F(Autostart, RefusesOtherWordsAndSaysWhyItCannotWrite) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--autostart", "maybe"}, {"--autostart"}, {"--autostart", ""}, {"--autostart", "on", "--stop"}}) {
    SCOPED_TRACE(args.size() > 1 ? args[1] : "(no word)");
    const ProgramRun result = run(args);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind("Usage: brackenvolde ", 0), 0u) << result.err;
  }
  // A file where the folder belongs stops even root, who ignores permission bits.
  fs::create_directories(home_.path() / ".config");
  { std::ofstream(home_.path() / ".config/autostart") << "not a folder"; }
  const ProgramRun on = run({"--autostart", "on"});
  EXPECT_EQ(on.exit_code, 1);
  EXPECT_EQ(on.out, "");
  EXPECT_EQ(on.err.rfind("❌ Cannot turn autostart on: cannot create " + (home_.path() / ".config/autostart").string() + ": ", 0), 0u)
      << on.err;
  const ProgramRun status = run({"--autostart", "status"});
  EXPECT_EQ(status.exit_code, 1);
  EXPECT_EQ(status.out, "⚠️ Autostart is off: no " + entry_.string() + "\n");
  // A folder where the entry belongs cannot be read as one.
  fs::remove(home_.path() / ".config/autostart");
  fs::create_directories(entry_);
  const ProgramRun unreadable = run({"--autostart", "status"});
  EXPECT_EQ(unreadable.exit_code, 1);
  EXPECT_EQ(unreadable.out, "");
  EXPECT_EQ(unreadable.err.rfind("❌ Cannot tell whether autostart is on: cannot read " + entry_.string() + ": ", 0), 0u)
      << unreadable.err;
}

// Words a shell or the Exec field would read otherwise are quoted, and the desktop
// session's checker accepts the result.
TEST(AutostartEntry, QuotesWhatTheExecFieldReserves) {
  struct Case {
    std::vector<std::string> command;
    std::string exec;
  };
  const Case cases[] = {
      {{"/opt/bv/brackenvolde", "--no-browser"}, "Exec=/opt/bv/brackenvolde --no-browser"},
      {{"/home/a b/brackenvolde", "--no-browser"}, R"(Exec="/home/a b/brackenvolde" --no-browser)"},
      {{"/home/100%/brackenvolde"}, "Exec=/home/100%%/brackenvolde"},
      {{"/home/$x `y` \\z/brackenvolde"}, R"(Exec="/home/\\$x \\`y\\` \\\\z/brackenvolde")"},
  };
  const TempHome home;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exec);
    const launcher::AutostartEntry entry = launcher::autostart_entry(c.command);
    EXPECT_NE(entry.text.find("\n" + c.exec + "\n"), std::string::npos) << entry.text;
    const fs::path file = home.path() / "brackenvolde.desktop";
    { std::ofstream(file) << entry.text; }
    const ProgramRun validate = run_program("desktop-file-validate", {file.string()});
    EXPECT_EQ(validate.out + validate.err, "");
  }
}

}  // namespace
}  // namespace bv::testing

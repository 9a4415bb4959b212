// A server module another account could have written is never loaded, whether named by
// --server-module or packaged beside the launcher: the launcher says why in one line and
// ends with status 1, and checks again before each restart's run. Another account is
// played by nobody, where root can make one own a file.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/launcher/launcher_fixture.hpp"
#include "tests/support/http_client.hpp"

namespace bv::testing {
namespace {

namespace fs = std::filesystem;

// The tests put a module file where the launcher will load it, start the launcher and judge from
// outside what it did: its exit status, what it printed, the notification it sent, and a mark file
// that shows whether the fake module was loaded. The table test rebuilds the module folder, the
// packaged module and the mark before a case's own arrangement, so that no case inherits another's
// owner or mode bits. The restart test instead changes the mode of a module that is already
// serving, then asks for a restart over HTTP.
constexpr uid_t NOBODY = 65534;
// With the cross, as the refusal is printed. The table test builds its text without it, because
// the notification carries the same words but not the cross.
const std::string REFUSED = "❌ Server module refused: ";

// Giving a file to another uid takes root, and one case also copies the module as nobody through
// setpriv, so both must be there. The shell's lookup prints nothing and answers by its status, 0
// when found.
bool can_be_another_account() {
  return ::geteuid() == 0 && std::system("command -v setpriv > /dev/null 2>&1") == 0;
}

// lchown changes a link itself, not what it points to. ASSERT_EQ returns from the function it
// stands in, which therefore has to return void.
void own(const fs::path& path, uid_t uid, gid_t gid) { ASSERT_EQ(::lchown(path.c_str(), uid, gid), 0) << path; }

TEST_F(LauncherTest, ModuleOtherAccountsCouldHaveWrittenIsRefusedUnloaded) {
  const fs::path folder = root_ / "modules";
  const fs::path module = folder / "server.so";
  const fs::path open_folder = root_ / "open";
  const fs::path mark = root_ / "loaded";
  // arrange runs once a fresh copy of the fake module is in place and, in the refused cases,
  // leaves one thing wrong, so that the expected reason has a single cause.
  struct Case {
    const char* name;
    bool needs_another_account;
    std::function<void()> arrange;
    std::string named;   // the path given to --server-module; empty: the packaged module
    std::string reason;  // empty: loaded and run
  };
  const std::string packaged = (bin_ / "server_projectx_v2.so").string();
  // Write access for others is the 0022 part of a mode: 0755 has none of it, 0664 has 0020 (the
  // group), 0666 and 0777 have all of it. The sticky bit in 01777 keeps others from removing files
  // that are not theirs but still lets them add some, so that folder is expected to be refused as
  // well.
  const Case cases[] = {
      {"this account's", false, [] {}, module.string(), ""},
      {"this account's, through a link in a folder of its own", false,
       [&] { fs::create_symlink(module, folder / "link.so"); }, (folder / "link.so").string(), ""},
      {"planted by another account in a folder open to all", true,
       [&] {
         fs::permissions(root_, fs::perms(0755));  // for nobody to reach it
         // Writing over the existing file would keep its owner; with the name free, cp creates a
         // new file that belongs to nobody.
         fs::remove(module);
         fs::permissions(folder, fs::perms(0777));
         const ProgramRun copy = run_program(
             "setpriv", {"--reuid=" + std::to_string(NOBODY), "--regid=" + std::to_string(NOBODY), "--clear-groups",
                         "cp", BV_FAKE_SERVER_MODULE, module.string()});
         ASSERT_EQ(copy.exit_code, 0) << copy.err;
         // Closed again, so that the file's owner is the one thing left to object to.
         fs::permissions(folder, fs::perms(0755));
       },
       module.string(), "owned by another account (uid 65534)"},
      {"writable by all", false, [&] { fs::permissions(module, fs::perms(0666)); }, module.string(),
       "other accounts may write it"},
      {"writable by a group of others", true,
       [&] {
         // The owner stays this account; what changes is the group, which mode 0664 then lets
         // write.
         own(module, ::geteuid(), NOBODY);
         fs::permissions(module, fs::perms(0664));
       },
       module.string(), "other accounts may write it"},
      {"in a folder open to all", false, [&] { fs::permissions(folder, fs::perms(0777)); }, module.string(),
       "other accounts may write in its folder " + folder.string()},
      {"in a sticky folder open to all", false, [&] { fs::permissions(folder, fs::perms(01777)); }, module.string(),
       "other accounts may write in its folder " + folder.string()},
      {"in another account's folder", true, [&] { own(folder, NOBODY, NOBODY); }, module.string(),
       "its folder " + folder.string() + " is owned by another account (uid 65534)"},
      {"through a link in a folder open to all", false,
       [&] {
         // The module and its own folder stay acceptable. The folder holding the link is what
         // counts here, since whoever can write there can point the name elsewhere.
         fs::create_directories(open_folder);
         fs::permissions(open_folder, fs::perms(0777));
         fs::create_symlink(module, open_folder / "server.so");
       },
       (open_folder / "server.so").string(), "other accounts may write in its folder " + open_folder.string()},
      {"not a regular file", false,
       [&] {
         fs::remove(module);
         fs::create_directories(module);
       },
       module.string(), "not a regular file"},
      {"the packaged one, in a folder open to all", false,
       [&] {
         use_fake_server("end");
         fs::permissions(bin_, fs::perms(0777));
       },
       "", "other accounts may write in its folder " + bin_.string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_another_account && !can_be_another_account()) continue;  // only root with setpriv
    // Removing the folder drops the owners and modes the last case set, and clears the way for
    // copy_file, which fails by default when its target exists.
    fs::remove_all(folder);
    fs::remove_all(open_folder);
    fs::remove(mark);
    fs::remove(root_ / "notified.txt");
    fs::permissions(bin_, fs::perms(0755));
    use_stand_in();
    fs::create_directories(folder);
    fs::copy_file(BV_FAKE_SERVER_MODULE, module);
    c.arrange();
    std::vector<std::string> args = {"--no-browser", "--port", port_text_};
    if (!c.named.empty()) args.insert(args.end(), {"--server-module", c.named});
    // The fake module's run ends at once: the launcher then ends with status 0.
    Process& launcher = start(args, {.environment = {{"BV_FAKE_SERVER", "end"},
                                                     {"BV_FAKE_SERVER_LOAD_MARK", mark.string()}}});
    // An empty optional compares unequal to both 0 and 1, so a wait that yields no status fails
    // the check on either path.
    const std::optional<int> status = launcher.wait_for_exit(15s);
    const std::string said = output_of(launcher);
    if (c.reason.empty()) {
      EXPECT_EQ(status, 0) << said;
      EXPECT_TRUE(fs::exists(mark)) << said;
      EXPECT_FALSE(contains(said, "❌")) << said;
      continue;
    }
    const std::string what = "Server module refused: " + (c.named.empty() ? packaged : c.named) + ": " + c.reason;
    EXPECT_EQ(status, 1) << said;
    EXPECT_TRUE(contains(said, "❌ " + what + "\n")) << said;
    EXPECT_EQ(count_of(said, "❌"), 1u) << said;
    EXPECT_FALSE(contains(said, "🚀 Starting Brackenvolde")) << said;
    EXPECT_FALSE(fs::exists(mark)) << "the module was loaded";
    // A notification's record ends with "---"; waiting for that keeps the exact comparison below
    // from reading a record that is not yet complete.
    EXPECT_TRUE(wait_until([&] { return contains(notifications(), "---"); }, 5s));
    EXPECT_EQ(notifications(), "--app-name=Brackenvolde --icon=brackenvolde --urgency=critical -- Brackenvolde failed " +
                                   what + "\n---\n");
  }
  fs::permissions(bin_, fs::perms(0755));
}

// Each restart loads the path anew, so each is checked anew: a module made writable by all
// while it serves ends the launcher at the restart, before the fresh run.
TEST_F(LauncherTest, ModuleIsCheckedAgainBeforeEachRestartsRun) {
  const fs::path folder = root_ / "modules";
  fs::create_directories(folder);
  const fs::path module = folder / "server_projectx_v2.so";
  fs::copy_file(bin_ / "server_projectx_v2.so", module);
  Process& launcher = start({"--no-browser", "--port", port_text_, "--server-module", module.string()});
  ASSERT_TRUE(wait_for_text(launcher, "📋 Config:")) << everything_said(launcher);
  // The running server has the file loaded already and goes on answering; the new mode matters at
  // the next load.
  fs::permissions(module, fs::perms(0666));
  HttpClient client("127.0.0.1", port_);
  client.set_read_timeout(5);
  const auto restart = client.post("/restart", "", "application/json");
  ASSERT_TRUE(restart);
  // The request for a restart is accepted although the fresh run will be refused; the refusal
  // shows in the exit status.
  EXPECT_EQ(restart->status, 200);
  EXPECT_EQ(launcher.wait_for_exit(15s), 1) << everything_said(launcher);
  const std::string said = everything_said(launcher);
  EXPECT_LT(at(said, RESTARTING), at(said, REFUSED + module.string() + ": other accounts may write it\n")) << said;
  // A second one would mean that the fresh run was announced before the module was checked.
  EXPECT_EQ(count_of(said, "🚀 Starting Brackenvolde"), 1u) << said;
}

}  // namespace
}  // namespace bv::testing

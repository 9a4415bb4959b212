// The launcher's small pure parts: the configuration notice, time texts, the package-folder
// rule, the lock file's record as readers see it, a notification's body text and which
// files and folders other accounts could change.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/account_trust.hpp"
#include "launcher/config_notice.hpp"
#include "launcher/desktop_notice.hpp"
#include "launcher/instance_lock.hpp"
#include "launcher/log_folder.hpp"
#include "launcher/time_text.hpp"
#include "tests/support/temp_home.hpp"

namespace bv::launcher {
namespace {

// An error and warnings are never set together in a case. With neither, both the line and the
// title must come out empty, which stands for nothing to report.
TEST(ConfigNotice, OneLineWhateverTheLoadErrorAndATitleForTheNotification) {
  struct Case {
    const char* name;
    std::string error;
    std::vector<std::string> warnings;
    std::string line;
    std::string title;
  };
  // Only errors get this lead, since warnings leave the server accepting alerts. The check hint
  // ends both kinds of line.
  const std::string lead = "⚠️ The server refuses every alert until the file is fixed: ";
  const std::string check = "; run brackenvolde-config check";
  const std::string refusing = "Brackenvolde is running but refuses every alert";
  // An error that already begins with the file's path keeps it and loses everything after its
  // first line, so the notice stays on one line. A validation list has its heading dropped and its
  // first item placed after the path, with the rest counted: three items give "(+2 more)". The
  // item "c - d" holds a dash of its own, so a split at every dash would count one too many.
  const Case cases[] = {
      {"loads", "", {}, "", ""},
      {"one warning", "", {"server.port is a string"},
       "⚠️ /c.json: warning: server.port is a string" + check, "Brackenvolde is running with 1 configuration warning"},
      {"three warnings", "", {"a", "b", "c"}, "⚠️ /c.json: warning: a (+2 more)" + check,
       "Brackenvolde is running with 3 configuration warnings"},
      {"compiler form", "/c.json:2:24: error: trailing comma before '}'", {},
       lead + "/c.json:2:24: error: trailing comma before '}'" + check, refusing},
      {"compiler form with excerpt", "/c.json:2:24: error: trailing comma before '}'\n  {\"a\": 1,}\n         ^", {},
       lead + "/c.json:2:24: error: trailing comma before '}'" + check, refusing},
      {"one problem", "Config validation failed:\n  - server.port must be 1-65535, got 0", {},
       lead + "/c.json: error: server.port must be 1-65535, got 0" + check, refusing},
      {"three problems", "Config validation failed:\n  - a must be b\n  - c - d\n  - e", {},
       lead + "/c.json: error: a must be b (+2 more)" + check, refusing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config_check::ConfigDiagnosis diagnosis;
    diagnosis.path = "/c.json";
    diagnosis.exists = true;
    diagnosis.error = c.error;
    diagnosis.warnings = c.warnings;
    EXPECT_EQ(config_notice_line(diagnosis), c.line);
    EXPECT_EQ(config_notice_title(diagnosis), c.title);
  }
}

TEST(TimeText, DurationsAndUtcTimes) {
  struct Case {
    long long seconds;
    const char* text;
  };
  // Negative spans count as zero. Units below the largest are padded to two digits, except hours
  // after days: 86401 is one day and one second, hence "1d 0h 00m 01s". 7392 is 2 * 3600 + 3 * 60
  // + 12.
  const Case cases[] = {{-5, "0s"},           {0, "0s"},           {59, "59s"},
                        {65, "1m 05s"},       {3600, "1h 00m 00s"}, {7392, "2h 03m 12s"},
                        {86401, "1d 0h 00m 01s"}, {3 * 86400 + 3661, "3d 1h 01m 01s"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(duration_text(c.seconds), c.text);
  }
  // The expected text is in UTC, so it must come out the same in any time zone the test runs in.
  EXPECT_EQ(utc_time_text(1'781'625'600), "2026-06-16 16:00:00 UTC");
}

TEST(PackageFolder, RootsFoldersUnderUsrAndOpt) {
  struct Case {
    const char* folder;
    uid_t owner;
    bool package;
  };
  // Both conditions must hold: owner 0 and a place below /usr or /opt. The prefix counts only at
  // the start and as a whole folder name, which rules out /tmp/x/usr, /usrlocal and /optical.
  // "/usr/" itself has nothing below it and is refused.
  const Case cases[] = {
      {"/usr/lib/brackenvolde", 0, true},   {"/usr/local/lib/brackenvolde", 0, true},
      {"/opt/brackenvolde", 0, true},       {"/opt/brackenvolde", 1000, false},
      {"/usr/lib/brackenvolde", 1000, false}, {"/home/me/src/build/bin", 0, false},
      {"/tmp/x/usr/lib/brackenvolde", 0, false}, {"/usrlocal/bin", 0, false},
      {"/optical/bin", 0, false},           {"/usr/", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + " owner " + std::to_string(c.owner));
    EXPECT_EQ(is_package_folder(c.folder, c.owner), c.package);
  }
}

TEST(InstanceRecord, ReadsWhatEachLauncherWrote) {
  struct Case {
    const char* name;
    std::string text;
    // An empty optional means the record gave no usable value. For the log, an empty string says
    // the same.
    std::optional<pid_t> pid;
    std::optional<int> port;
    std::optional<std::time_t> started;
    std::string log;
  };
  // Each line stands alone: a bad id does not discard the port after it, and unknown keys are
  // skipped. A last line without its newline counts as half written, so "log /l/brack" yields no
  // log rather than a cut-off path. 70000 is past the highest port, 65535.
  const Case cases[] = {
      {"before --status: the id alone", "4321\n", 4321, {}, {}, ""},
      {"whole", "4321\nport 5600\nstarted 1781625600\nlog /l/brackenvolde.log\n", 4321, 5600, 1781625600,
       "/l/brackenvolde.log"},
      {"log line being written", "4321\nport 5600\nstarted 1781625600\nlog /l/brack", 4321, 5600, 1781625600, ""},
      {"not a port", "4321\nport 70000\nport x\n", 4321, {}, {}, ""},
      {"unknown lines", "4321\nuser me\nport 1\n", 4321, 1, {}, ""},
      {"empty", "", {}, {}, {}, ""},
      {"not an id", "left over\nport 5555\n", {}, 5555, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const InstanceRecord record = parse_instance_record(c.text);
    EXPECT_EQ(record.pid, c.pid);
    EXPECT_EQ(record.port, c.port);
    EXPECT_EQ(record.started, c.started);
    EXPECT_EQ(record.log, c.log);
  }
}

// notify-send takes its body as markup and reads backslash escapes in it ("\074" is "<"):
// an alert's text must reach the screen as that text.
TEST(NotificationBody, ShowsTextAsTextNeverAsMarkup) {
  struct Case {
    const char* text;
    const char* body;
  };
  // Text is never taken as already escaped: "&lt;" becomes "&amp;lt;". The ampersands that
  // escaping itself adds must not be escaped again, or "<" would end as "&amp;lt;". Backslashes
  // are doubled, while quotes and real newlines pass unchanged. In the raw string, \n is a
  // backslash and a letter, not a newline.
  const Case cases[] = {
      {"Dashboard: http://localhost:5555/dashboard", "Dashboard: http://localhost:5555/dashboard"},
      {R"(ticker ("<a href='https://evil.example'>click</a>"))",
       R"(ticker ("&lt;a href='https://evil.example'&gt;click&lt;/a&gt;"))"},
      {"<b>bold</b> & more", "&lt;b&gt;bold&lt;/b&gt; &amp; more"},
      {"&lt; already", "&amp;lt; already"},
      {R"(\074b\076 \n)", R"(\\074b\\076 \\n)"},
      {"line one\nline two ⚠️", "line one\nline two ⚠️"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(notification_body(c.text), c.body);
  }
}

// Root and this account may own what the launcher trusts; nobody else may write it. A group
// write bit passes only for this account's own private group.
TEST(OthersAccess, OwnerAndWriteBits) {
  const uid_t self = ::geteuid();
  // Must differ from the account running the test, even when that is 65534 itself.
  const uid_t other = self == 65534 ? 65533 : 65534;
  passwd account{};
  passwd* found = nullptr;
  std::vector<char> buffer(64 * 1024);
  ASSERT_EQ(::getpwuid_r(self, &account, buffer.data(), buffer.size(), &found), 0);
  // getpwuid_r also returns 0 when the account has no entry, and then only the null result tells.
  ASSERT_NE(found, nullptr);
  const gid_t own_group = account.pw_gid;
  group entry{};
  group* found_group = nullptr;
  // A second buffer is needed because account.pw_name still points into the first and is compared
  // below.
  std::vector<char> group_buffer(64 * 1024);
  // Private here means that the group has the account's name and lists no members. The null check
  // comes before entry is read, as a missing group leaves it unfilled.
  const bool private_group = ::getgrgid_r(own_group, &entry, group_buffer.data(), group_buffer.size(), &found_group) == 0 &&
                             found_group != nullptr && std::string(entry.gr_name) == account.pw_name &&
                             (entry.gr_mem == nullptr || entry.gr_mem[0] == nullptr);
  const gid_t shared_group = 65534;  // nogroup: anyone's
  struct Case {
    const char* name;
    uid_t owner;
    gid_t group;
    mode_t mode;
    OthersAccess access;
  };
  // Ownership is judged apart from the mode: another owner fails even at 0600, since an owner can
  // change the mode at will. The sticky bit does not excuse 01777, because it limits deleting and
  // renaming but not creating files.
  std::vector<Case> cases = {
      {"this account's", self, shared_group, S_IFDIR | 0755, OthersAccess::none},
      {"root's", 0, shared_group, S_IFREG | 0644, OthersAccess::none},
      {"another account's, however narrow", other, shared_group, S_IFREG | 0600, OthersAccess::owned_by_another},
      {"anyone may write", self, shared_group, S_IFDIR | 0777, OthersAccess::others_may_write},
      {"anyone may write, sticky", 0, shared_group, S_IFDIR | 01777, OthersAccess::others_may_write},
      {"a shared group may write", self, shared_group, S_IFDIR | 02775, OthersAccess::others_may_write},
      {"root's, a shared group may write", 0, shared_group, S_IFREG | 0664, OthersAccess::others_may_write},
  };
  // Where the account's main group is shared, or is the very id used as the shared one, group
  // write would rightly be reported, so this case is left out.
  if (private_group && own_group != shared_group) {
    cases.push_back({"this account's private group may write", self, own_group, S_IFDIR | 0775, OthersAccess::none});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Filled by hand, so that root's and other accounts' files can be tried without creating them
    // or having the rights to.
    struct stat file {};
    file.st_uid = c.owner;
    file.st_gid = c.group;
    file.st_mode = c.mode;
    EXPECT_EQ(others_access(file), c.access);
  }
}

}  // namespace
}  // namespace bv::launcher

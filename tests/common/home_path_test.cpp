/*
 * Checks how a leading "~" or "~name" becomes a home directory, taken from HOME or from the
 * password database. Each test that depends on HOME sets or unsets it through a guard object,
 * which puts the old state back when the test ends, even after a failed assertion.
 */
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "common/home_path.hpp"
#include "tests/support/temp_home.hpp"

namespace bv {
namespace {

class ScopedHome {
 public:
  explicit ScopedHome(const char* value) {
    // The value is copied because the setenv or unsetenv below may invalidate the pointer getenv
    // returned. had_ tells an empty HOME from one that was not set.
    if (const char* old = std::getenv("HOME")) saved_ = old, had_ = true;
    if (value) {
      setenv("HOME", value, 1);
    } else {
      unsetenv("HOME");
    }
  }
  ~ScopedHome() {
    if (had_) {
      setenv("HOME", saved_.c_str(), 1);
    } else {
      unsetenv("HOME");
    }
  }

 private:
  std::string saved_;
  bool had_ = false;
};

// Returns a copy, since later password lookups may overwrite the entry. Empty when there is no
// such account.
std::string root_home() {
  const passwd* entry = getpwnam("root");
  return entry ? entry->pw_dir : "";
}

TEST(ExpandHome, UsesHomeForTheCurrentUser) {
  ScopedHome home("/home/trader/");
  struct Case { const char* path; const char* want; };
  // HOME ends in a slash here, which must not be doubled: "~/" gives "/home/trader/" and "~" drops
  // it. Unknown accounts, and a "~" anywhere but first, leave the path as it was.
  const Case cases[] = {
      {"~", "/home/trader"}, {"~/", "/home/trader/"}, {"~/a/b.json", "/home/trader/a/b.json"},
      {"/abs/~/x", "/abs/~/x"}, {"rel/path", "rel/path"}, {"", ""}, {"x~", "x~"},
      {"~no-such-account-xyz/file", "~no-such-account-xyz/file"}, {"~no-such-account-xyz", "~no-such-account-xyz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(expand_home(c.path), c.want);
  }
}

TEST(ExpandHome, RootHomeJoinsWithoutDoubleSlash) {
  ScopedHome home("/");
  EXPECT_EQ(expand_home("~"), "/");
  EXPECT_EQ(expand_home("~/x"), "/x");
}

TEST(ExpandHome, NamedAccountUsesItsHome) {
  const std::string home = root_home();
  if (home.empty()) GTEST_SKIP() << "no root entry in the password database";
  std::string trimmed = home;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  // A home of "/root" gives "/root/notes.txt", while a home of "/" must give "/notes.txt".
  EXPECT_EQ(expand_home("~root/notes.txt"), (trimmed == "/" ? "" : trimmed) + "/notes.txt");
  EXPECT_EQ(expand_home("~root"), trimmed);
}

TEST(ExpandHome, FallsBackToThePasswordDatabaseWithoutHome) {
  const passwd* entry = getpwuid(getuid());
  if (entry == nullptr) GTEST_SKIP() << "no password entry for this user";
  // Unlike the trimming for a named account, this may leave nothing, so that a home of "/" gives
  // "/x".
  std::string want = entry->pw_dir;
  while (!want.empty() && want.back() == '/') want.pop_back();
  ScopedHome home(nullptr);
  EXPECT_EQ(expand_home("~/x"), want + "/x");
}

}  // namespace
}  // namespace bv

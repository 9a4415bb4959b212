// The Debian package as a trader gets it: what it holds, what dpkg, lintian and
// desktop-file-validate make of it, and its programs run from its own files. The test
// DebianPackage.BuildsWithCPack makes the package once, before these run.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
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

// The build hands these tests their paths and versions as macros. BV_PROJECT_VERSION and
// BV_SOVERSION are pasted directly beside string literals further down, so they must stay quoted
// string literals; an unquoted value would not compile.
const fs::path PACKAGE_DIR = BV_PACKAGE_DIR;
const fs::path PACKAGING_PAGE = fs::path(BV_SOURCE_DIR) / "doc/packaging.md";
// Written without a leading slash, like the other package paths here, because it is appended to an
// unpacked root. With std::filesystem, joining an absolute path replaces the left side, and a test
// would then look at the system's own /usr.
constexpr const char* PRIVATE_DIR = "usr/lib/brackenvolde";
// Each name serves three ways: as the link in usr/bin, as the manual page and as the completion
// file. A program added here is therefore checked for all three, but the tests that run programs
// and list files keep their own tables.
const std::vector<std::string> PROGRAMS = {"brackenvolde", "brackenvolde-config",
                                           "brackenvolde-alert"};
const std::string METAINFO = "com.brackenvolde.Brackenvolde.metainfo.xml";

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A final newline adds no empty last line, while blank lines in the middle are kept: "a\n\nb\n"
// gives "a", "" and "b". Empty text gives no lines, so a loop over the result checks nothing.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Asks dpkg on each call and cuts its answer at the first newline. An answer without a newline is
// kept whole, since find then returns npos.
std::string architecture() {
  const ProgramRun run = run_program("dpkg", {"--print-architecture"});
  return run.out.substr(0, run.out.find('\n'));
}

// The packages a build makes: the app, the libraries (named after their SONAME's number)
// and the development files.
const std::string LIBRARY_PACKAGE = "libbrackenvolde" BV_SOVERSION;
const std::string DEVELOPMENT_PACKAGE = "libbrackenvolde-dev";
// Most tests loop over this list, so a package added here is also unpacked, linted and expected in
// PACKAGE_DIR. The file-list test has a table for each package and needs a new one as well.
const std::vector<std::string> PACKAGES = {"brackenvolde", LIBRARY_PACKAGE, DEVELOPMENT_PACKAGE};

// Follows Debian's name_version_architecture pattern: version 0.1.0 on amd64 gives
// brackenvolde_0.1.0_amd64.deb for the default name.
fs::path package_file(const std::string& name = "brackenvolde") {
  return PACKAGE_DIR / (name + "_" BV_PROJECT_VERSION "_" + architecture() + ".deb");
}

// "usr/lib/x86_64-linux-gnu/", where the libraries are.
std::string library_dir() {
  const ProgramRun run = run_program("dpkg-architecture", {"-qDEB_HOST_MULTIARCH"});
  // The slash at the end is part of the result: callers append file names and subfolders to it
  // directly.
  return "usr/lib/" + run.out.substr(0, run.out.find('\n')) + "/";
}

// A fresh folder, removed afterwards with whatever a test put in it (write permission
// restored first, for tests that take it away).
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& prefix) : path_(make_temp_dir(prefix)) {}
  ~ScratchDir() {
    // Deleting an entry needs write permission on the folder that holds it, so without this step
    // remove_all would leave a read-only tree behind for an ordinary user. The error_code overload
    // then keeps a failed removal from throwing out of the destructor.
    run_program("chmod", {"-R", "u+w", path_.string()});
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  // Each object owns its folder. A copy would delete the folder while the other object still uses
  // it. Declaring these also leaves the class without implicit moves.
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& relative) const { return path_ / relative; }

 private:
  fs::path path_;
};

// The three packages' files unpacked into a scratch folder, as dpkg would lay them out
// under / when they are installed together.
class ExtractedPackage : public ScratchDir {
 public:
  // All packages go into one root, because links cross from one to another: the development
  // package's libbv_config.so points at a link that the library package holds. A failed unpack is
  // recorded with EXPECT, as gtest's fatal assertions cannot be used in a constructor, so the test
  // body still runs.
  ExtractedPackage() : ScratchDir("bv-deb-") {
    for (const std::string& name : PACKAGES) {
      const ProgramRun run = run_program("dpkg-deb", {"-x", package_file(name).string(), path().string()});
      EXPECT_EQ(run.exit_code, 0) << name << ": " << run.err;
    }
  }
};

// The first group of a desktop entry, key by key.
std::map<std::string, std::string> desktop_entry_keys(const std::string& text) {
  // Reading stops at the next group header, because an action's group has its own Name and Exec,
  // which would overwrite those of the main entry. A line is split at its first '=', so a value
  // may contain further ones.
  std::map<std::string, std::string> keys;
  bool in_entry = false;
  for (const std::string& line : lines_of(text)) {
    if (!line.empty() && line[0] == '[') {
      if (in_entry) break;
      in_entry = line == "[Desktop Entry]";
    } else if (in_entry && line.find('=') != std::string::npos) {
      keys[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
    }
  }
  return keys;
}

// Gives the package name of a dependency: "libc6 (>= 2.36)" becomes "libc6". Text without a space
// comes back whole.
std::string first_word(const std::string& text) { return text.substr(0, text.find(' ')); }

// No answer is -1 rather than a test failure, so wait_until can keep polling while the server is
// still starting and refuses connections.
int get_status(int port, const std::string& path) {
  bv::testing::HttpClient client("127.0.0.1", port);
  client.set_connection_timeout(2);
  client.set_read_timeout(5);
  auto result = client.get(path.c_str());
  return result ? result->status : -1;
}

// Comparing whole sets catches both directions: a package that was not built, and an extra one,
// such as a .deb of an earlier version still lying in the folder.
TEST(DebianPackage, FilesAreNamedForPackageVersionAndArchitecture) {
  std::set<fs::path> packages;
  for (const auto& entry : fs::directory_iterator(PACKAGE_DIR)) {
    if (entry.path().extension() == ".deb") packages.insert(entry.path());
  }
  std::set<fs::path> want;
  for (const std::string& name : PACKAGES) want.insert(package_file(name));
  EXPECT_EQ(packages, want);
}

TEST(DebianPackage, EachHoldsExactlyItsLaidOutFiles) {
  struct Entry {
    // The ten characters dpkg-deb prints, the first of which is the file type: '-' for a plain
    // file, 'l' for a link, 'd' for a folder.
    std::string mode;
    std::string link_target;  // empty: not a link
  };
  const std::string lib = std::string(PRIVATE_DIR) + "/";
  const std::string shared = library_dir();
  // With SONAME number 1 and version 1.2.0, the chain is libbv_config.so -> libbv_config.so.1 ->
  // libbv_config.so.1.2.0. The development package holds the first name, the library package the
  // other two.
  const std::string so = ".so." + std::string(BV_SOVERSION);  // the SONAME's link
  const std::string file = ".so." BV_PROJECT_VERSION;           // the library itself
  const std::string include = "usr/include/brackenvolde/";
  const std::string cmake = shared + "cmake/Brackenvolde/";
  // The links in usr/bin are relative, so they resolve inside any root the package is unpacked
  // into. The modules are loaded and not run, hence no execute bits on the .so files.
  const std::map<std::string, Entry> app = {
      {"usr/bin/brackenvolde", {"lrwxrwxrwx", "../lib/brackenvolde/brackenvolde"}},
      {"usr/bin/brackenvolde-config", {"lrwxrwxrwx", "../lib/brackenvolde/brackenvolde-config"}},
      {"usr/bin/brackenvolde-alert", {"lrwxrwxrwx", "../lib/brackenvolde/brackenvolde-alert"}},
      {lib + "brackenvolde", {"-rwxr-xr-x", ""}},
      {lib + "brackenvolde-config", {"-rwxr-xr-x", ""}},
      {lib + "brackenvolde-alert", {"-rwxr-xr-x", ""}},
      {lib + "server_projectx_v2.so", {"-rw-r--r--", ""}},
      {lib + "python_host.so", {"-rw-r--r--", ""}},
      {lib + "setup_wizard.html", {"-rw-r--r--", ""}},
      {"usr/share/applications/brackenvolde.desktop", {"-rw-r--r--", ""}},
      {"usr/share/icons/hicolor/scalable/apps/brackenvolde.svg", {"-rw-r--r--", ""}},
      {"usr/share/icons/hicolor/256x256/apps/brackenvolde.png", {"-rw-r--r--", ""}},
      {"usr/share/man/man1/brackenvolde.1.gz", {"-rw-r--r--", ""}},
      {"usr/share/man/man1/brackenvolde-config.1.gz", {"-rw-r--r--", ""}},
      {"usr/share/man/man1/brackenvolde-alert.1.gz", {"-rw-r--r--", ""}},
      {"usr/share/doc/brackenvolde/copyright", {"-rw-r--r--", ""}},
      {"usr/share/doc/brackenvolde/changelog.gz", {"-rw-r--r--", ""}},
      {"usr/share/brackenvolde/config.schema.json", {"-rw-r--r--", ""}},
      {"usr/lib/systemd/user/brackenvolde.service", {"-rw-r--r--", ""}},
      {"usr/share/metainfo/" + METAINFO, {"-rw-r--r--", ""}},
      {"usr/share/bash-completion/completions/brackenvolde", {"-rw-r--r--", ""}},
      {"usr/share/bash-completion/completions/brackenvolde-config", {"lrwxrwxrwx", "brackenvolde"}},
      {"usr/share/bash-completion/completions/brackenvolde-alert", {"lrwxrwxrwx", "brackenvolde"}},
  };
  const std::map<std::string, Entry> libraries = {
      {shared + "libbv_config" + file, {"-rw-r--r--", ""}},
      {shared + "libbv_config" + so, {"lrwxrwxrwx", "libbv_config" + file}},
      {shared + "libbv_alerts" + file, {"-rw-r--r--", ""}},
      {shared + "libbv_alerts" + so, {"lrwxrwxrwx", "libbv_alerts" + file}},
      {"usr/share/doc/" + LIBRARY_PACKAGE + "/copyright", {"-rw-r--r--", ""}},
      {"usr/share/doc/" + LIBRARY_PACKAGE + "/changelog.gz", {"-rw-r--r--", ""}},
  };
  // The two .so links dangle unless the library package is unpacked beside this one. The last
  // CMake file carries the build type in its name, so packages built with a type other than
  // RelWithDebInfo fail this list.
  const std::map<std::string, Entry> development = {
      {include + "alert_explanation.hpp", {"-rw-r--r--", ""}},
      {include + "alert_normalizer.hpp", {"-rw-r--r--", ""}},
      {include + "config_loader.hpp", {"-rw-r--r--", ""}},
      {include + "input_limits.hpp", {"-rw-r--r--", ""}},
      {include + "json_value.hpp", {"-rw-r--r--", ""}},
      {include + "server_module.hpp", {"-rw-r--r--", ""}},
      {shared + "libbv_config.so", {"lrwxrwxrwx", "libbv_config" + so}},
      {shared + "libbv_alerts.so", {"lrwxrwxrwx", "libbv_alerts" + so}},
      {shared + "pkgconfig/brackenvolde.pc", {"-rw-r--r--", ""}},
      {cmake + "BrackenvoldeConfig.cmake", {"-rw-r--r--", ""}},
      {cmake + "BrackenvoldeConfigVersion.cmake", {"-rw-r--r--", ""}},
      {cmake + "BrackenvoldeTargets.cmake", {"-rw-r--r--", ""}},
      {cmake + "BrackenvoldeTargets-relwithdebinfo.cmake", {"-rw-r--r--", ""}},
      {"usr/share/doc/" + DEVELOPMENT_PACKAGE + "/copyright", {"-rw-r--r--", ""}},
      {"usr/share/doc/" + DEVELOPMENT_PACKAGE + "/changelog.gz", {"-rw-r--r--", ""}},
  };
  // Holds pointers to the three maps above, which must stay alive as long as this array.
  const std::pair<std::string, const std::map<std::string, Entry>*> cases[] = {
      {"brackenvolde", &app}, {LIBRARY_PACKAGE, &libraries}, {DEVELOPMENT_PACKAGE, &development}};

  // "-rwxr-xr-x root/root 294296 2026-12-16 05:24 ./usr/lib/brackenvolde/brackenvolde"
  const std::regex row(R"(^(\S+) (\S+) +\d+ \S+ \S+ \./(\S*?)/?(?: -> (\S+))?$)");
  for (const auto& [package, expected] : cases) {
    SCOPED_TRACE(package);
    const ProgramRun listing = run_program("dpkg-deb", {"-c", package_file(package).string()});
    ASSERT_EQ(listing.exit_code, 0) << listing.err;
    std::map<std::string, Entry> files;
    for (const std::string& line : lines_of(listing.out)) {
      std::smatch m;
      // The pattern's path group is lazy and an optional slash follows it, so "./usr/bin/" is read
      // as "usr/bin". For a link, the text after " -> " becomes the fourth group.
      ASSERT_TRUE(std::regex_match(line, m, row)) << line;
      // dpkg unpacks files with the owner recorded in the archive, so the account that built the
      // package must not appear there.
      EXPECT_EQ(m[2], "root/root") << line;
      // Folders are left out, so the tables need not list them. For a plain file the fourth group
      // did not match and converts to an empty string, which is just how Entry marks "not a link".
      if (m[1].str()[0] != 'd') files[m[3]] = {m[1], m[4]};
    }
    for (const auto& [path, want] : *expected) {
      SCOPED_TRACE(path);
      // Has to stop the test here: files[path] below would insert an empty entry for a missing
      // path and report a wrong mode instead of a missing file.
      ASSERT_EQ(files.count(path), 1u);
      EXPECT_EQ(files[path].mode, want.mode);
      EXPECT_EQ(files[path].link_target, want.link_target);
    }
    // The other direction: whatever the package holds beyond its table fails, so a newly installed
    // file needs its row above.
    for (const auto& [path, entry] : files) {
      EXPECT_EQ(expected->count(path), 1u) << "unexpected file in the package: " << path;
    }
  }
}

// Package to value, of each of the fields asked for.
std::map<std::string, std::string> control_fields(const std::string& package, const std::vector<std::string>& names) {
  // Ask for at least two fields. For a single one dpkg-deb prints the bare value without its name,
  // and the split below relies on lines such as "Version: 0.1.0".
  std::vector<std::string> args = {"-f", package_file(package).string()};
  args.insert(args.end(), names.begin(), names.end());
  const ProgramRun fields = run_program("dpkg-deb", args);
  EXPECT_EQ(fields.exit_code, 0) << fields.err;
  std::map<std::string, std::string> values;
  for (const std::string& line : lines_of(fields.out)) {
    values[line.substr(0, line.find(':'))] = line.substr(line.find(": ") + 2);
  }
  return values;
}

// The entries of a Depends field, each "name (relation version)".
std::vector<std::string> entries_of(const std::string& field) {
  std::vector<std::string> entries;
  std::istringstream list(field);
  for (std::string entry; std::getline(list, entry, ',');) {
    // Drops the space after each comma: "libc6 (>= 2.36), libgcc-s1 (>= 3.0)" gives two entries
    // that both start with the name. An empty field gives no entries.
    entries.push_back(entry.substr(entry.find_first_not_of(' ')));
  }
  return entries;
}

TEST(DebianPackage, ControlFieldsAndComputedDependencies) {
  // An exact version, unlike the computed dependencies, which use ">=". The comparison below is on
  // the whole entry, so the spacing must match the control file as well.
  const std::string own_libraries = LIBRARY_PACKAGE + " (= " BV_PROJECT_VERSION ")";
  for (const std::string& package : PACKAGES) {
    SCOPED_TRACE(package);
    // Not const, since operator[] is used for reading: a field the package lacks then reads as
    // empty and fails its comparison.
    std::map<std::string, std::string> values =
        control_fields(package, {"Package", "Version", "Architecture", "Depends"});
    EXPECT_EQ(values["Package"], package);
    EXPECT_EQ(values["Version"], BV_PROJECT_VERSION);
    EXPECT_EQ(values["Architecture"], architecture());
    const std::vector<std::string> depends = entries_of(values["Depends"]);
    // The app and the development files need the libraries of their own version.
    EXPECT_EQ(std::count(depends.begin(), depends.end(), own_libraries), package == LIBRARY_PACKAGE ? 0 : 1)
        << values["Depends"];
    // This package's two dependencies are both fixed ones, so the checks for computed entries do
    // not apply to it and the loop moves on.
    if (package == DEVELOPMENT_PACKAGE) {
      EXPECT_EQ(depends.size(), 2u) << values["Depends"];
      EXPECT_TRUE(contains(values["Depends"], "nlohmann-json3-dev (>= 3.11)")) << values["Depends"];
      continue;
    }

    // dpkg-shlibdeps names every shared library the binaries load, with the least version
    // of it that they need.
    std::set<std::string> names;
    for (const std::string& entry : depends) {
      // Skipped because its "=" relation would fail the check for ">=" that follows.
      if (entry == own_libraries) continue;
      SCOPED_TRACE(entry);
      EXPECT_TRUE(contains(entry, " (>= ")) << "no version: not computed";
      EXPECT_FALSE(contains(entry, "-dev")) << "a build dependency";
      names.insert(first_word(entry));
    }
    // Only a lower bound: further dependencies are accepted. Several of these package names carry
    // a library's version number, so a system that ships another version of simdjson, mimalloc or
    // Python needs this list changed.
    std::vector<const char*> wanted = {"libc6", "libstdc++6", "libgcc-s1", "libsimdjson14"};
    // The regular expressions are the alert library's; the allocator is the programs', and
    // the interpreter the Python host's.
    if (package == LIBRARY_PACKAGE) {
      wanted.push_back("libpcre2-8-0");
    } else {
      wanted.insert(wanted.end(), {"libmimalloc2.0", "libpython3.11"});
    }
    for (const char* library : wanted) {
      EXPECT_EQ(names.count(library), 1u) << library << " missing from " << values["Depends"];
    }
  }
}

// The shlibs file tells dpkg-shlibdeps, for a program built against the libraries, which
// package to depend on.
TEST(DebianPackage, LibraryPackageDeclaresItsSonames) {
  // Receives the package's control files, which dpkg-deb -e unpacks apart from the files it
  // installs.
  const ScratchDir control("bv-deb-control-");
  const ProgramRun run = run_program("dpkg-deb", {"-e", package_file(LIBRARY_PACKAGE).string(), control.path().string()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // The common tail of both lines. With SONAME number 0 and version 0.1.0 the first line reads
  // "libbv_alerts 0 libbrackenvolde0 (>= 0.1.0)". The whole file is compared, so the order of the
  // two lines counts too.
  const std::string version = " " BV_SOVERSION " " + LIBRARY_PACKAGE + " (>= " BV_PROJECT_VERSION ")\n";
  EXPECT_EQ(read_text(control / "shlibs"), "libbv_alerts" + version + "libbv_config" + version);
}

// Errors fail; a warning passes only when the packaging page's lintian table says why it stays.
TEST(DebianPackage, LintianFindsNoErrorAndOnlyWarningsThePackagingPageJustifies) {
  // Zero lifts lintian's limit on how often it shows the same tag, so each occurrence reaches the
  // loop below.
  std::vector<std::string> args = {"--tag-display-limit", "0"};
  for (const std::string& package : PACKAGES) args.push_back(package_file(package).string());
  const ProgramRun lintian = run_program("lintian", args, {}, {}, 300s);
  EXPECT_EQ(lintian.exit_code, 0) << lintian.out << lintian.err;
  const std::string page = read_text(PACKAGING_PAGE);
  // Without the page, each warning would look unjustified; stopping here names the real cause.
  ASSERT_FALSE(page.empty());
  // Splits a line such as "W: libbrackenvolde-dev: some-tag details" into the severity "W" and the
  // tag "some-tag". The part up to the second colon allows for the suffixes of the package names.
  const std::regex hint(R"(^([A-Z]): (?:lib)?brackenvolde[^:]*: (\S+).*$)");
  for (const std::string& line : lines_of(lintian.out)) {
    std::smatch m;
    if (!std::regex_match(line, m, hint)) continue;
    SCOPED_TRACE(line);
    EXPECT_NE(m[1], "E");
    if (m[1] == "W") {
      // The tag must fill a table cell of its own, in backquotes, so a mention in running text
      // does not count as a justification.
      EXPECT_TRUE(contains(page, "| `" + m[2].str() + "` |")) << "not justified in doc/packaging.md";
    }
  }
}

// Installed together, no two packages hold the same file, and the example builds against
// the development package with pkg-config and the compiler alone, and runs on the
// libraries' package.
TEST(DebianPackage, PackagesInstallTogetherAndTheExampleBuildsAgainstThem) {
  // Path to the first package seen holding it.
  std::map<std::string, std::string> owner;
  for (const std::string& package : PACKAGES) {
    const ProgramRun listing = run_program("dpkg-deb", {"-c", package_file(package).string()});
    ASSERT_EQ(listing.exit_code, 0) << listing.err;
    for (const std::string& line : lines_of(listing.out)) {
      // Packages may share folders such as usr/share/doc, so only files and links count as
      // conflicts.
      if (line.empty() || line[0] == 'd') continue;
      const std::string path = line.substr(line.find(" ./") + 3);
      // Cutting at " -> " leaves the link's own path without its target. emplace keeps the
      // existing entry when the path is taken, so the message can name both packages.
      const auto [at, added] = owner.emplace(path.substr(0, path.find(" -> ")), package);
      EXPECT_TRUE(added) << at->first << " in " << at->second << " and " << package;
    }
  }

  const ExtractedPackage root;
  const fs::path program = root / "alert_routing";
  // The arguments after the script become $0, $1 and $2: compiler, source and output. They are
  // quoted so that paths with spaces stay whole, while the pkg-config output is left unquoted
  // because it must split into separate flags.
  const ProgramRun compiled = run_program(
      "sh", {"-c", "\"$0\" -std=c++20 \"$1\" -o \"$2\" $(pkg-config --cflags --libs brackenvolde)",
             BV_CXX_COMPILER, (fs::path(BV_SOURCE_DIR) / "examples/alert_routing/main.cpp").string(),
             program.string()},
      {}, {{"PKG_CONFIG_PATH", (root / (library_dir() + "pkgconfig")).string()}}, 300s);
  ASSERT_EQ(compiled.exit_code, 0) << compiled.out << compiled.err;
  // The stream is a temporary that closes at the end of this statement, so the configuration is on
  // disk before the program reads it.
  std::ofstream(root / "config.json") << R"({"brokers": {"projectx": {"enabled": true, "accounts": [{"id": 7, "name": "Solo"}]}}})";
  // The libraries lie in the scratch root, outside the loader's usual folders, so LD_LIBRARY_PATH
  // has to point there.
  const ProgramRun run = run_program(program.string(), {(root / "config.json").string()},
                                     R"({"ticker": "ES", "close": 50, "alert": "Exit"})" "\n",
                                     {{"LD_LIBRARY_PATH", (root / library_dir()).string()}});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // Compared as a whole, so the key order and the spacing of the JSON count. The \"Exit\" alert
  // comes out as direction \"flat\", and the one configured account is both the receiver of orders
  // and the leader.
  EXPECT_EQ(run.out,
            R"({"text":"ES FLAT @ 50 — Exit","timestamp":null,"source":"tradingview","metadata":{"original":)"
            R"({"ticker":"ES","close":50,"alert":"Exit"},"ticker":"ES","price":50,"direction":"flat","alert_name":"Exit"}})"
            "\n  orders to: Solo (7)\n  leader: Solo (7)\n");
}

TEST(DebianPackage, DesktopEntryValidatesAndNamesPackagedFiles) {
  const ExtractedPackage package;
  const fs::path entry = package / "usr/share/applications/brackenvolde.desktop";
  const ProgramRun validate = run_program("desktop-file-validate", {entry.string()});
  EXPECT_EQ(validate.exit_code, 0);
  // The validator can print warnings and still exit with 0, so any output at all fails here.
  EXPECT_EQ(validate.out + validate.err, "");

  const std::string text = read_text(entry);
  std::map<std::string, std::string> keys = desktop_entry_keys(text);
  const std::map<std::string, std::string> want = {
      {"Type", "Application"},    {"Name", "Brackenvolde"},
      {"Exec", "brackenvolde"},   {"Icon", "brackenvolde"},
      {"Terminal", "false"},      {"Categories", "Office;Finance;"},
  };
  for (const auto& [key, value] : want) {
    SCOPED_TRACE(key);
    EXPECT_EQ(keys[key], value);
  }
  // Every command it runs, the menu entry's and its actions', is a program on PATH.
  std::smatch m;
  // Searched line by line over the whole text and not in keys, which holds the first group only.
  // Just the first word after "Exec=" is taken, without its arguments, and the anchor keeps
  // TryExec lines out.
  const std::regex exec_line(R"(^Exec=(\S+))");
  for (const std::string& line : lines_of(text)) {
    if (!std::regex_search(line, m, exec_line)) continue;
    SCOPED_TRACE(line);
    EXPECT_TRUE(fs::exists(package / ("usr/bin/" + m[1].str())));
  }
  for (const char* icon : {"usr/share/icons/hicolor/scalable/apps/", "usr/share/icons/hicolor/256x256/apps/"}) {
    // The entry gives an icon name without folder or extension, as icon themes expect, so either
    // format will do in each of the two folders.
    const std::string base = std::string(icon) + keys["Icon"];
    EXPECT_TRUE(fs::exists(package / (base + ".svg")) || fs::exists(package / (base + ".png")))
        << base;
  }
}

TEST(DebianPackage, IconPngIs256PixelsSquare) {
  const ExtractedPackage package;
  const std::string png = read_text(package / "usr/share/icons/hicolor/256x256/apps/brackenvolde.png");
  // A PNG starts with an 8-byte signature, then the first chunk's length (4), its type (4), the
  // width at 16 and the height at 20. 24 bytes therefore cover each read below.
  ASSERT_GE(png.size(), 24u);
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  auto big_endian = [&](std::size_t at) {
    std::uint32_t value = 0;
    // The most significant byte comes first: 00 00 01 00 gives 256. Where char is signed, a byte
    // of 0x80 or more would widen to a negative number and set the upper bits, hence the cast.
    for (std::size_t i = at; i < at + 4; ++i) value = value << 8 | static_cast<unsigned char>(png[i]);
    return value;
  };
  EXPECT_EQ(big_endian(16), 256u);  // width
  EXPECT_EQ(big_endian(20), 256u);  // height
}

// Run through the links in usr/bin, each program must find its libraries in the
// package's own folder: the package moves with its root, so nothing points at the build.
TEST(DebianPackage, ProgramsRunThroughTheirLinks) {
  struct Case {
    const char* program;
    std::vector<std::string> args;
    const char* says;
  };
  const Case cases[] = {
      {"brackenvolde", {"--help"}, "Brackenvolde Launcher"},
      {"brackenvolde-config", {"--help"}, "Usage: brackenvolde-config"},
      {"brackenvolde-alert", {}, "MES1! BUY @ 5234.5"},
  };
  const ExtractedPackage package;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    // LD_LIBRARY_PATH is emptied so that a value inherited from the test's environment cannot
    // supply the libraries in place of the package.
    const ProgramRun run = run_program((package / ("usr/bin/" + std::string(c.program))).string(),
                                       c.args, {}, {{"LD_LIBRARY_PATH", ""}});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(contains(run.out, c.says)) << run.out;
  }
}

// Each option a program's --help lists, and each command of brackenvolde-config, has its
// place in that program's manual page.
TEST(DebianPackage, ManualPagesNameEveryOptionAndCommand) {
  const ExtractedPackage package;
  const std::regex option(R"(--[a-z][a-z-]*)");
  // A command is a lower-case word indented by two spaces and followed by another; deeper indented
  // lines do not match.
  const std::regex command(R"(^  ([a-z]+) )");
  for (const std::string& program : PROGRAMS) {
    SCOPED_TRACE(program);
    const ProgramRun help = run_program((package / ("usr/bin/" + program)).string(), {"--help"});
    ASSERT_EQ(help.exit_code, 0) << help.err;
    const ProgramRun page = run_program(
        "gzip", {"-dc", (package / ("usr/share/man/man1/" + program + ".1.gz")).string()});
    ASSERT_EQ(page.exit_code, 0) << page.err;
    // Manual pages write a literal hyphen as \-, so "\-\-port" has to become "--port" before it
    // can be compared with the help text.
    const std::string manual = std::regex_replace(page.out, std::regex(R"(\\-)"), "-");

    std::set<std::string> options;
    for (auto it = std::sregex_iterator(help.out.begin(), help.out.end(), option);
         it != std::sregex_iterator(); ++it) {
      options.insert(it->str());
    }
    // If the pattern found nothing, the loop below would pass without checking a single option.
    ASSERT_FALSE(options.empty());
    for (const std::string& name : options) EXPECT_TRUE(contains(manual, name)) << name;

    // A command is the tag of its own paragraph: ".B show", or ".BI get \" KEY.PATH\"".
    const std::size_t listed = help.out.find("Subcommands:");
    // A program whose help has no such section has no commands to look for.
    if (listed == std::string::npos) continue;
    for (const std::string& line : lines_of(help.out.substr(listed))) {
      std::smatch m;
      if (!std::regex_search(line, m, command)) continue;
      const std::string name = m[1];
      bool tagged = false;
      for (const std::string& page_line : lines_of(manual)) {
        // rfind with position 0 tests for a prefix. The space after the name keeps "get" from
        // matching a longer command that starts with the same letters.
        tagged = tagged || page_line == ".B " + name || page_line.rfind(".BI " + name + " ", 0) == 0;
      }
      EXPECT_TRUE(tagged) << name;
    }
  }
}

// Installed by the package, the launcher is started through /usr/bin/brackenvolde and
// finds the server module beside its real self in /usr/lib/brackenvolde.
TEST(DebianPackage, LauncherStartedThroughItsLinkRunsTheServerBesideIt) {
  const ExtractedPackage package;
  const TempHome home;
  const ScratchDir output("bv-deb-out-");
  const int port = free_loopback_port();
  const fs::path out = output / "launcher.out";
  // Declared after the folders it uses, so it is destroyed before them and does not outlive its
  // own files.
  Process launcher({(package / "usr/bin/brackenvolde").string(), "--no-browser", "--port",
                    std::to_string(port)},
                   {{}, out, out, {}});
  EXPECT_TRUE(wait_until([&] { return get_status(port, "/setup") == 200; }, 30s)) << read_text(out);
  // The path under usr/lib, not usr/bin, shows that the launcher resolved the link it was started
  // through before looking for the module.
  const fs::path module = package / (std::string(PRIVATE_DIR) + "/server_projectx_v2.so");
  EXPECT_TRUE(contains(read_text(out), "   Server: " + module.string() + "\n")) << read_text(out);
  // Supervising once the summary is out; an interrupt before that ends it by the signal.
  const fs::path log = package / (std::string(PRIVATE_DIR) + "/brackenvolde.log");
  ASSERT_TRUE(wait_until([&] { return contains(read_text(log), "📋 Config:"); }, 30s))
      << read_text(out);
  launcher.send_signal(SIGINT);
  EXPECT_EQ(launcher.wait_for_exit(15s), 0);
}

// Installed under /usr, the launcher's folder is not the user's to write: the log goes
// to the per-user state folder, and `brackenvolde --stop` ends the running launcher. As
// root (CI), permission bits do not stop writes, so the launcher runs as nobody there.
TEST(DebianPackage, ReadOnlyInstallLogsToTheUserStateFolderAndStops) {
  const ExtractedPackage package;
  const fs::path launcher_file = package / "usr/bin/brackenvolde";
  if (!contains(run_program(launcher_file.string(), {"--help"}).out, "--stop")) {
    GTEST_SKIP() << "this launcher has no --stop (nor, with it, the per-user log folder)";
  }
  ASSERT_EQ(::chmod(package.path().c_str(), 0755), 0);  // made 0700; nobody must reach it
  // Takes write permission from the unpacked tree, folders included, so no file can be created
  // there by an ordinary user. ScratchDir's destructor gives it back to the owner before removing
  // the tree.
  ASSERT_EQ(run_program("chmod", {"-R", "a-w", package.path().string()}).exit_code, 0);

  struct Case {
    const char* name;
    bool sets_xdg_state_home;
    const char* log_under_home;
  };
  const Case cases[] = {
      {"default state folder", false, ".local/state/brackenvolde/brackenvolde.log"},
      {"XDG_STATE_HOME", true, "state/brackenvolde/brackenvolde.log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new home for each case, so the log line found below cannot come from the launcher of the
    // case before.
    const ScratchDir home("bv-deb-home-");
    const ScratchDir output("bv-deb-out-");
    // The launcher with args, run by the user who owns home: nobody when the test is root.
    auto as_user = [&](const std::vector<std::string>& args) {
      std::vector<std::string> argv;
      if (::geteuid() == 0) {
        constexpr uid_t NOBODY = 65534;
        // The scratch home was made by root, so it is handed to the account the launcher runs as,
        // which could not create its log there otherwise. Doing it again for --stop changes
        // nothing.
        EXPECT_EQ(::chown(home.path().c_str(), NOBODY, NOBODY), 0);
        argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
      }
      // The inherited XDG_STATE_HOME is removed first, so the default case really runs without
      // one; the second case then sets its own inside the home.
      argv.insert(argv.end(), {"env", "-u", "XDG_STATE_HOME", "HOME=" + home.path().string()});
      if (c.sets_xdg_state_home) argv.push_back("XDG_STATE_HOME=" + (home / "state").string());
      argv.push_back(launcher_file.string());
      argv.insert(argv.end(), args.begin(), args.end());
      return argv;
    };

    const int port = free_loopback_port();
    const fs::path out = output / "launcher.out";
    Process launcher(as_user({"--no-browser", "--port", std::to_string(port)}), {{}, out, out, {}});
    EXPECT_TRUE(wait_until([&] { return get_status(port, "/setup") == 200; }, 30s))
        << read_text(out);
    EXPECT_TRUE(wait_until(
        [&] { return contains(read_text(home / c.log_under_home), "📋 Config:"); }, 10s))
        << read_text(out);
    EXPECT_FALSE(fs::exists(package / (std::string(PRIVATE_DIR) + "/brackenvolde.log")));

    const std::vector<std::string> stop = as_user({"--stop"});
    // run_program takes the program apart from its arguments, so the first element of the command
    // line is split off.
    const ProgramRun stopped = run_program(stop[0], {stop.begin() + 1, stop.end()}, {}, {}, 30s);
    EXPECT_EQ(stopped.exit_code, 0) << stopped.out << stopped.err;
    // Both sides are checked: --stop reports success, and the launcher itself exits with 0 within
    // the time allowed and no longer holds its port.
    EXPECT_EQ(launcher.wait_for_exit(15s), 0) << read_text(out);
    EXPECT_FALSE(port_accepts(port));
  }
}

// The software-centre listing passes AppStream's own validator and names what the package
// holds: its menu entry, its programs, its version.
TEST(DebianPackage, AppStreamListingValidatesAndNamesPackagedFiles) {
  const ExtractedPackage package;
  const fs::path metainfo = package / ("usr/share/metainfo/" + METAINFO);
  const ProgramRun validate = run_program("appstreamcli", {"validate", "--no-net", metainfo.string()});
  EXPECT_EQ(validate.exit_code, 0) << validate.out << validate.err;
  const std::string text = read_text(metainfo);
  std::smatch m;
  // Must be fatal, since the next line uses the captured menu entry.
  ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(<launchable type="desktop-id">([^<]+)</launchable>)")));
  EXPECT_TRUE(fs::exists(package / ("usr/share/applications/" + m[1].str()))) << m[1];
  // A named object and not a temporary, because the iterator keeps a pointer to its expression
  // while it walks the text.
  const std::regex binary(R"(<binary>([^<]+)</binary>)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), binary); it != std::sregex_iterator(); ++it) {
    EXPECT_TRUE(fs::exists(package / ("usr/bin/" + (*it)[1].str()))) << (*it)[1];
  }
  // The tag is left open after the version, so further attributes may follow it.
  EXPECT_TRUE(contains(text, "<release version=\"" BV_PROJECT_VERSION "\"")) << text;
  EXPECT_FALSE(std::regex_search(text, std::regex("https?://"))) << "a remote URL";
}

// The installed schema is what the installed tool prints, and a validator accepts it.
TEST(DebianPackage, ConfigSchemaIsTheToolsOwn) {
  const ExtractedPackage package;
  const ProgramRun schema = run_program((package / "usr/bin/brackenvolde-config").string(), {"schema"});
  ASSERT_EQ(schema.exit_code, 0) << schema.err;
  const fs::path installed = package / "usr/share/brackenvolde/config.schema.json";
  EXPECT_EQ(read_text(installed), schema.out);
  // The system's interpreter goes first, as another python3 earlier on PATH may have its own set
  // of modules without jsonschema. check_schema raises on an invalid schema, which ends Python
  // with a non-zero code.
  const ProgramRun check = run_program(
      fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3",
      {"-c", "import json,sys; from jsonschema import Draft202012Validator as V; V.check_schema(json.load(open(sys.argv[1])))",
       installed.string()});
  EXPECT_EQ(check.exit_code, 0) << check.err;
}

// bash-completion finds each program's completion under the program's name.
TEST(DebianPackage, BashCompletionLoadsForEachProgram) {
  const ExtractedPackage package;
  for (const std::string& program : PROGRAMS) {
    SCOPED_TRACE(program);
    const fs::path file = package / ("usr/share/bash-completion/completions/" + program);
    // The word "bash" after the script becomes $0, so the file is $1 and the program $2. complete
    // -p fails when nothing is registered for the name. The two startup options keep the account's
    // own bash files from registering a completion instead.
    const ProgramRun loaded = run_program("bash", {"--noprofile", "--norc", "-c", "source \"$1\" && complete -p \"$2\"", "bash", file.string(), program});
    EXPECT_EQ(loaded.exit_code, 0) << loaded.err;
    // The newline makes the name end there, so a line for brackenvolde-config does not pass for
    // brackenvolde.
    EXPECT_TRUE(contains(loaded.out, " " + program + "\n")) << loaded.out;
  }
}

// The user unit as systemd reads it, its commands pointed at the unpacked package.
TEST(DebianPackage, SystemdUserUnitVerifies) {
  if (run_program("sh", {"-c", "command -v systemd-analyze"}).exit_code != 0) {
    GTEST_SKIP() << "no systemd-analyze on this machine: the unit is not verified";
  }
  const ExtractedPackage package;
  const std::string unit = read_text(package / "usr/lib/systemd/user/brackenvolde.service");
  // The newlines on both sides make each of these match a complete line, so an added argument or a
  // commented-out directive fails.
  for (const char* line : {"\nExecStart=/usr/bin/brackenvolde --no-browser\n", "\nExecStop=/usr/bin/brackenvolde --stop\n",
                           "\nRestart=on-failure\n", "\nWantedBy=default.target\n"}) {
    EXPECT_TRUE(contains(unit, line)) << line;
  }
  const ScratchDir scratch("bv-unit-");
  fs::create_directories(scratch / "units");
  fs::create_directories(scratch / "runtime");
  // A user's runtime folder is meant to be accessible to its owner alone.
  fs::permissions(scratch / "runtime", fs::perms::owner_all);
  {
    std::ofstream out(scratch / "units/brackenvolde.service");
    // systemd-analyze checks that the commands exist, and the package is only unpacked, not
    // installed, so /usr/bin is redirected into the scratch root. The enclosing block closes the
    // file before it is verified.
    out << std::regex_replace(unit, std::regex("/usr/bin/"), (package / "usr/bin/").string());
  }
  const ProgramRun verify =
      run_program("systemd-analyze", {"--user", "verify", "--man=no", (scratch / "units/brackenvolde.service").string()},
                  {}, {{"XDG_RUNTIME_DIR", (scratch / "runtime").string()}}, 60s);
  EXPECT_EQ(verify.exit_code, 0) << verify.out << verify.err;
  EXPECT_EQ(verify.out + verify.err, "");  // a directive systemd does not understand is only a line
}

}  // namespace
}  // namespace bv::testing

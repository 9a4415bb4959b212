// Brackenvolde.app as `cmake --install --component runtime` lays it out: the files macOS
// needs to open it (read back with Python's plistlib, as a second reader of the property
// list), and the tools beside the launcher, runnable from there.
#include <cstdint>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <brackenvolde/json_value.hpp>
#include "tests/support/process.hpp"
#include "tests/support/temp_home.hpp"

namespace bv::testing {
namespace {

namespace fs = std::filesystem;

#ifdef __APPLE__
constexpr const char* MODULE_SUFFIX = ".dylib";
#else
constexpr const char* MODULE_SUFFIX = ".so";
#endif

class InstalledBundle : public ::testing::Test {
 protected:
  void SetUp() override {
    prefix_ = make_temp_dir("bv-bundle-");
    const ProgramRun install =
        run_program(BV_CMAKE_COMMAND, {"--install", BV_BUILD_DIR, "--prefix", prefix_.string(),
                                       "--component", "runtime"});
    ASSERT_EQ(install.exit_code, 0) << install.out << install.err;
    contents_ = prefix_ / "Brackenvolde.app" / "Contents";
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(prefix_, ignored);
  }

  // Key to value of Contents/Info.plist, as plistlib reads it.
  nlohmann::json info_plist() const {
    const ProgramRun python = run_program(
        "python3", {"-c",
                    "import json, plistlib, sys\n"
                    "print(json.dumps(plistlib.load(open(sys.argv[1], 'rb'))))",
                    (contents_ / "Info.plist").string()});
    EXPECT_EQ(python.exit_code, 0) << python.err;
    return nlohmann::json::parse(python.out, nullptr, /*allow_exceptions=*/false);
  }

  fs::path prefix_, contents_;
};

TEST_F(InstalledBundle, HoldsTheAppItsResourcesAndTheTools) {
  const std::string module = MODULE_SUFFIX;
  std::map<std::string, bool> expected = {  // path under Contents: executable
      {"Info.plist", false},
      {"MacOS/brackenvolde", true},
      {"MacOS/brackenvolde-config", true},
      {"MacOS/brackenvolde-alert", true},
      {"Resources/server_projectx_v2" + module, false},
      // Each library's file and its SONAME's link; no link for a compiler.
      {"Resources/" BV_CONFIG_LIBRARY_FILE, false},
      {"Resources/" BV_CONFIG_LIBRARY_SONAME, false},
      {"Resources/" BV_ALERTS_LIBRARY_FILE, false},
      {"Resources/" BV_ALERTS_LIBRARY_SONAME, false},
      {"Resources/setup_wizard.html", false},
      {"Resources/brackenvolde.icns", false},
      {"Resources/config.schema.json", false},
  };
#ifdef BV_PYTHON_HOST_FILE
  expected["Resources/" BV_PYTHON_HOST_FILE] = false;
#endif
  std::set<std::string> installed;
  for (const auto& entry : fs::recursive_directory_iterator(prefix_)) {
    if (!entry.is_directory()) installed.insert(entry.path().lexically_relative(contents_).string());  // links stay links
  }
  for (const auto& [path, executable] : expected) {
    SCOPED_TRACE(path);
    ASSERT_EQ(installed.count(path), 1u);
    if (executable) {
      EXPECT_NE(fs::status(contents_ / path).permissions() & fs::perms::owner_exec, fs::perms::none);
    }
  }
  for (const std::string& path : installed) {
    EXPECT_EQ(expected.count(path), 1u) << "unexpected file in the bundle: " << path;
  }
}

TEST_F(InstalledBundle, InfoPlistDescribesTheApp) {
  const nlohmann::json plist = info_plist();
  ASSERT_TRUE(plist.is_object()) << plist;
  const std::map<std::string, nlohmann::json> want = {
      {"CFBundleName", "Brackenvolde"},
      {"CFBundleShortVersionString", BV_PROJECT_VERSION},
      {"CFBundleVersion", BV_PROJECT_VERSION},
      {"CFBundlePackageType", "APPL"},
      {"CFBundleInfoDictionaryVersion", "6.0"},
      {"NSHighResolutionCapable", true},
  };
  for (const auto& [key, value] : want) {
    SCOPED_TRACE(key);
    EXPECT_EQ(plist.value(key, nlohmann::json()), value);
  }
  // Reverse-DNS, as macOS and the App Store expect.
  const std::string identifier = plist.value("CFBundleIdentifier", "");
  EXPECT_TRUE(std::regex_match(identifier, std::regex(R"([A-Za-z0-9-]+(\.[A-Za-z0-9-]+)+)")))
      << identifier;
  const std::string minimum = plist.value("LSMinimumSystemVersion", "");
  std::smatch version;
  ASSERT_TRUE(std::regex_match(minimum, version, std::regex(R"(([0-9]+)\.([0-9]+)(\.[0-9]+)?)")))
      << minimum;
  // Floating-point std::to_chars is in Apple's libc++ from macOS 13.3 on.
  EXPECT_GE(std::pair(std::stoi(version[1]), std::stoi(version[2])), std::pair(13, 3)) << minimum;
  // What the plist names must be where macOS looks for it.
  EXPECT_TRUE(fs::exists(contents_ / "MacOS" / plist.value("CFBundleExecutable", "?")));
  EXPECT_TRUE(fs::exists(contents_ / "Resources" / plist.value("CFBundleIconFile", "?")));
}

// An .icns is "icns" and its length, then entries of a type code, a length and the image.
TEST_F(InstalledBundle, IconFileIsWholeAndHoldsThe256PixelImage) {
  const std::string icns = read_text(contents_ / "Resources" / "brackenvolde.icns");
  auto length_at = [&](std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = at; i < at + 4; ++i) value = value << 8 | static_cast<unsigned char>(icns[i]);
    return std::size_t{value};
  };
  ASSERT_GE(icns.size(), 8u);
  EXPECT_EQ(icns.substr(0, 4), "icns");
  EXPECT_EQ(length_at(4), icns.size());
  std::set<std::string> types;
  for (std::size_t at = 8; at + 8 <= icns.size();) {
    const std::size_t length = length_at(at + 4);
    ASSERT_GE(length, 8u);
    ASSERT_LE(at + length, icns.size()) << icns.substr(at, 4);
    types.insert(icns.substr(at, 4));
    at += length;
  }
  EXPECT_EQ(types.count("ic08"), 1u);  // 256 x 256
  EXPECT_EQ(types.count("ic10"), 1u);  // 512 x 512 at twice the density
}

// The tools find the libraries in ../Resources, from where a user links them into PATH.
TEST_F(InstalledBundle, ToolsRunFromTheBundle) {
  struct Case {
    const char* tool;
    std::vector<std::string> args;
    const char* says;
  };
  const Case cases[] = {
      {"brackenvolde-config", {"--help"}, "Usage: brackenvolde-config"},
      {"brackenvolde-alert", {}, "MES1! BUY @ 5234.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    const ProgramRun run = run_program((contents_ / "MacOS" / c.tool).string(), c.args);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
  }
}

}  // namespace
}  // namespace bv::testing

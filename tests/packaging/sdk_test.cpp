// The SDK as a server component's developer gets it: the libraries and development files
// installed into a fresh prefix, and programs built out of tree against that alone — the
// example, with CMake's find_package and with pkg-config, and a server module the launcher
// hosts through a restart.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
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

const fs::path SOURCE_DIR = BV_SOURCE_DIR;
const std::string FLAGS = BV_CONSUMER_FLAGS;  // the build's own, such as the sanitizers'

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Three accounts: Beta leads but follows, so its orders are not routed.
constexpr const char* CONFIG = R"({"brokers": {"projectx": {"enabled": true, "accounts": [
  {"id": 101, "name": "Alpha"},
  {"id": 102, "name": "Beta", "leader": true, "follower": true},
  {"id": 103, "name": "Gamma"}]}}})";

constexpr const char* ALERTS =
    R"({"ticker": "MES1!", "price": 5234.5, "alert_name": "MES Long Entry", "time": "2026-05-27T14:30:00Z"})"
    "\n"
    R"({"text": "MNQ short @ 20100", "source": "discord"})"
    "\n"
    "not json\n"
    R"({"message": "flatten all"})"
    "\n";

constexpr const char* ROUTING = "  orders to: Alpha (101), Gamma (103)\n  leader: Beta (102)\n";

// Installs the libraries and development components once for the whole suite.
class InstalledSdk : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = make_temp_dir("bv-sdk-");
    for (const char* component : {"libraries", "development"}) {
      const ProgramRun install = run_program(
          BV_CMAKE_COMMAND, {"--install", BV_BUILD_DIR, "--prefix", prefix().string(), "--component", component});
      if (install.exit_code != 0) install_failure_ += install.out + install.err;
    }
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  void SetUp() override { ASSERT_EQ(install_failure_, ""); }

  static fs::path prefix() { return root_ / "prefix"; }
  static fs::path libdir() { return prefix() / BV_INSTALL_LIBDIR; }

  // Configures and builds a CMake project against the prefix alone; "" or what failed.
  static std::string cmake_build(const fs::path& source, const fs::path& build) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-S", source.string(), "-B", build.string(),
                                   "-DCMAKE_PREFIX_PATH=" + prefix().string(), "-DCMAKE_CXX_FLAGS=" + FLAGS,
                                   "-DCMAKE_SHARED_LINKER_FLAGS=" + FLAGS, "-DCMAKE_MODULE_LINKER_FLAGS=" + FLAGS,
                                   "-DCMAKE_EXE_LINKER_FLAGS=" + FLAGS, "-DCMAKE_CXX_COMPILER=" BV_CXX_COMPILER},
          std::vector<std::string>{"--build", build.string()}}) {
      const ProgramRun run = run_program(BV_CMAKE_COMMAND, args, {}, {}, 300s);
      if (run.exit_code != 0) return run.out + run.err;
    }
    return "";
  }

  static inline fs::path root_;
  static inline std::string install_failure_;
};

// The example, built both ways a developer would, loads the configuration, normalizes each
// alert and names the accounts; a broken line is reported and the next one still read.
TEST_F(InstalledSdk, ExampleBuiltWithFindPackageOrPkgConfigRoutesAlerts) {
  const fs::path work = root_ / "example";
  fs::create_directories(work);
  std::ofstream(work / "config.json") << CONFIG;
  const fs::path example = SOURCE_DIR / "examples/alert_routing";

  struct Case {
    const char* how;
    fs::path program;
  };
  const Case cases[] = {{"find_package", work / "cmake/alert_routing"}, {"pkg-config", work / "alert_routing"}};
  ASSERT_EQ(cmake_build(example, work / "cmake"), "");
  // The compiler and pkg-config alone; the loader is told where the libraries are.
  const ProgramRun compiled = run_program(
      "sh", {"-c", "\"$0\" -std=c++20 $1 \"$2\" -o \"$3\" $(pkg-config --cflags --libs brackenvolde)",
             BV_CXX_COMPILER, FLAGS, (example / "main.cpp").string(), cases[1].program.string()},
      {}, {{"PKG_CONFIG_PATH", (libdir() / "pkgconfig").string()}}, 300s);
  ASSERT_EQ(compiled.exit_code, 0) << compiled.out << compiled.err;

  const std::string want =
      R"({"text":"MES1! BUY @ 5234.5 — MES Long Entry","timestamp":"2026-05-27T14:30:00Z","source":"tradingview",)"
      R"("metadata":{"original":{"ticker":"MES1!","price":5234.5,"alert_name":"MES Long Entry",)"
      R"("time":"2026-05-27T14:30:00Z"},"ticker":"MES1!","price":5234.5,"direction":"buy","alert_name":"MES Long Entry"}})"
      "\n" + std::string(ROUTING) +
      R"({"text":"MNQ short @ 20100","timestamp":null,"source":"discord","metadata":{"original":)"
      R"({"text":"MNQ short @ 20100","source":"discord"}}})"
      "\n" + ROUTING +
      R"({"text":"flatten all","timestamp":null,"source":"webhook","metadata":{"original":{"message":"flatten all"}}})"
      "\n" + ROUTING;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    const ProgramRun run = run_program(c.program.string(), {(work / "config.json").string()}, ALERTS,
                                       {{"LD_LIBRARY_PATH", libdir().string()}});
    EXPECT_EQ(run.exit_code, 1);  // the broken line
    EXPECT_EQ(run.out, want);
    EXPECT_EQ(run.err.rfind("line 3: ", 0), 0u) << run.err;
  }
}

// Nothing installed names the prefix, so the installed tree can be moved: the CMake
// package and the pkg-config file find it from where they lie.
TEST_F(InstalledSdk, PackageFilesNameNoPrefix) {
  std::vector<fs::path> files = {libdir() / "pkgconfig/brackenvolde.pc"};
  for (const auto& entry : fs::directory_iterator(libdir() / "cmake/Brackenvolde")) files.push_back(entry.path());
  ASSERT_GE(files.size(), 4u);  // Config, ConfigVersion, Targets and its per-build part
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    EXPECT_FALSE(contains(read_text(file), prefix().string()));
    EXPECT_FALSE(contains(read_text(file), BV_BUILD_DIR));
  }
  // Moved, the prefix is still found: pkg-config names its folders through the .pc file's.
  const fs::path moved = root_ / "moved";
  fs::rename(prefix(), moved);
  const ProgramRun flags = run_program("pkg-config", {"--cflags", "--libs", "brackenvolde"}, {},
                                       {{"PKG_CONFIG_PATH", (moved / BV_INSTALL_LIBDIR / "pkgconfig").string()}});
  EXPECT_EQ(flags.exit_code, 0) << flags.err;
  std::istringstream words(flags.out);
  std::vector<std::string> folders;  // what -I and -L name, resolved
  for (std::string word; words >> word;) {
    if (word.starts_with("-I") || word.starts_with("-L")) {
      folders.push_back(word.substr(0, 2) + fs::canonical(word.substr(2)).string());
    }
  }
  const std::vector<std::string> want = {"-I" + fs::canonical(moved / "include").string(),
                                         "-L" + fs::canonical(moved / BV_INSTALL_LIBDIR).string()};
  fs::rename(moved, prefix());
  EXPECT_EQ(folders, want) << flags.out;
  EXPECT_TRUE(contains(flags.out, "-lbv_config -lbv_alerts")) << flags.out;
}

std::string get_body(int port, const std::string& path) {
  HttpClient client("127.0.0.1", port);
  client.set_connection_timeout(2);
  client.set_read_timeout(5);
  const HttpResult result = client.get(path);
  return result ? result->body : "";
}

// A module built elsewhere against <brackenvolde/server_module.hpp> runs under the launcher
// in place of the bundled one, and the launcher restarts it when it asks.
TEST_F(InstalledSdk, LauncherHostsAModuleBuiltElsewhereThroughARestart) {
  const fs::path work = root_ / "module";
  ASSERT_EQ(cmake_build(SOURCE_DIR / "tests/packaging/sdk_module", work / "build"), "");
  const fs::path module = work / "build/librun_counter.so";
  ASSERT_TRUE(fs::exists(module));
  copy_program_folder(BV_BUILD_BIN_DIR, work / "bin");
  const fs::path home = work / "home";
  fs::create_directories(home);

  const int port = free_loopback_port();
  const fs::path out = work / "launcher.out";
  Process launcher({(work / "bin/brackenvolde").string(), "--no-browser", "--port", std::to_string(port),
                    "--server-module", module.string()},
                   {{{"HOME", home.string()}}, out, out, {}});
  EXPECT_TRUE(wait_until([&] { return get_body(port, "/") == "run 1\n"; }, 30s)) << read_text(out);
  EXPECT_TRUE(contains(read_text(out), "   Server: " + module.string() + "\n")) << read_text(out);
  // Supervising once the summary is out; an interrupt before that ends it by the signal.
  const fs::path log = work / "bin/brackenvolde.log";
  ASSERT_TRUE(wait_until([&] { return contains(read_text(log), "📋 Config:"); }, 30s)) << read_text(out);

  EXPECT_EQ(get_body(port, "/restart"), "run 1\n");
  EXPECT_TRUE(wait_until([&] { return get_body(port, "/") == "run 2\n"; }, 30s)) << read_text(out);
  EXPECT_TRUE(contains(read_text(log), "🔄 Restart signal detected — restarting server...")) << read_text(log);
  launcher.send_signal(SIGINT);
  EXPECT_EQ(launcher.wait_for_exit(15s), 0) << read_text(out) << read_text(log);
}

}  // namespace
}  // namespace bv::testing

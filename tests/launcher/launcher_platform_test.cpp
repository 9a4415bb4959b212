// What differs between systems under the launcher: where the running program is, and the
// readiness probe's socket. Needs neither the server stand-in nor an HTTP client, so it
// runs in every build.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "launcher/executable_path.hpp"
#include "launcher/port_probe.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_home.hpp"

namespace bv::testing {
namespace {

namespace fs = std::filesystem;

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override { root_ = make_temp_dir("bv-platform-"); }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  fs::path root_;
};

using ExecutablePath = TempDir;

TEST_F(ExecutablePath, IsTheRunningProgramWhateverTheWorkingFolder) {
  const fs::path before = fs::current_path();
  for (const fs::path& folder : {root_, fs::path("/")}) {
    SCOPED_TRACE(folder);
    fs::current_path(folder);
    const fs::path found = bv::launcher::executable_path();
    fs::current_path(before);
    EXPECT_TRUE(found.is_absolute()) << found;
    EXPECT_EQ(found, fs::canonical(BV_THIS_TEST_PROGRAM));
  }
}

// As Finder starts an app: the working folder "/", the program named without a folder,
// here found on PATH through a symbolic link in another folder. The launcher finds its
// server module beside its real file and logs there.
TEST_F(ExecutablePath, LauncherStartedByNameFromElsewhereFindsWhatLiesBesideIt) {
  const fs::path bin = root_ / "bin";
  const fs::path links = root_ / "links";
  bv::testing::copy_program_folder(BV_BUILD_BIN_DIR, bin);
  fs::copy_file(BV_FAKE_SERVER_MODULE, bin / "server_projectx_v2.so",
                fs::copy_options::overwrite_existing);
  fs::create_directories(links);
  fs::create_symlink(bin / "brackenvolde", links / "brackenvolde");
  fs::create_directories(root_ / "home");

  const std::string port = std::to_string(free_loopback_port());
  const ProgramRun run = run_program(
      "/bin/sh", {"-c", "cd / && exec brackenvolde --no-browser --port " + port}, "",
      {{"HOME", (root_ / "home").string()},
       {"PATH", links.string() + ":/usr/bin:/bin"},
       {"BV_FAKE_SERVER", "end"}},
      std::chrono::seconds(30));
  const std::string said = run.out + run.err + read_text(bin / "brackenvolde.log");
  EXPECT_EQ(run.exit_code, 0) << said;
  EXPECT_NE(said.find("   Server: " + (bin / "server_projectx_v2.so").string() + "\n"),
            std::string::npos)
      << said;
  EXPECT_TRUE(fs::exists(bin / "brackenvolde.log")) << said;
}

TEST(PortProbe, TellsAListeningPortFromAClosedOne) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const int port = ntohs(address.sin_port);

  EXPECT_TRUE(bv::launcher::check_server_running(port));
  ::close(listener);
  EXPECT_FALSE(bv::launcher::check_server_running(port));
}

}  // namespace
}  // namespace bv::testing

// The log on a device that fills up: Linux only, for the small tmpfs it mounts, which
// needs root (the test skips itself otherwise).
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "launcher/log_file.hpp"
#include "tests/launcher/launcher_fixture.hpp"
#include "tests/support/http_client.hpp"

namespace bv::testing {
namespace {

namespace fs = std::filesystem;

// A file system of its own for the launcher's folder, small enough to fill: tmpfs, which
// only root may mount. Unmounted lazily, since the launcher may still hold files there.
class SmallFileSystem {
 public:
  SmallFileSystem(const fs::path& at, std::uintmax_t bytes, int inodes) : at_(at) {
    fs::create_directories(at);
    const std::string options = "size=" + std::to_string(bytes) + ",nr_inodes=" + std::to_string(inodes);
    mounted_ = ::geteuid() == 0 && ::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  bool mounted() const { return mounted_; }

  // Takes every inode left (or, blocks: every byte left) with files named fill-N; returns
  // how many files that took.
  int fill(bool blocks) {
    int made = 0;
    for (; made < 10000; ++made) {
      const fs::path file = at_ / ("fill-" + std::to_string(made));
      const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd < 0) break;
      bool room = true;
      const std::string chunk(64 * 1024, 'f');
      while (blocks && room) room = ::write(fd, chunk.data(), chunk.size()) > 0;
      ::close(fd);
      if (blocks) return made + 1;
    }
    return made;
  }
  void empty(int files) {
    for (int i = 0; i < files; ++i) fs::remove(at_ / ("fill-" + std::to_string(i)));
  }

 private:
  fs::path at_;
  bool mounted_ = false;
};

std::uintmax_t folder_bytes(const fs::path& dir) {
  std::uintmax_t total = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) total += entry.file_size();
  }
  return total;
}

// Out of inodes, the fresh log cannot be made: nothing is renamed, and the rotation
// happens once there is room again. Out of space, a line is cut: the next line starts on
// a line of its own.
TEST_F(LauncherTest, LogRotationAndLinesSurviveAFullDevice) {
  constexpr std::uintmax_t MiB = 1024 * 1024;
  SmallFileSystem small(root_ / "small", folder_bytes(bin_) + 14 * MiB, 64);
  if (!small.mounted()) GTEST_SKIP() << "cannot mount a tmpfs (needs root)";
  const fs::path bin = root_ / "small" / "bin";
  fs::copy(bin_, bin, fs::copy_options::recursive);
  const fs::path log = bin / "brackenvolde.log";
  const fs::path rotated = bin / "brackenvolde.log.1";

  Process& launcher = start({"--no-browser", "--port", port_text_}, {.launcher = bin / "brackenvolde"});
  ASSERT_TRUE(wait_until([&] { return contains(read_text(log), "📋 Config:"); }, 30s)) << output_of(launcher);
  bv::testing::HttpClient client("127.0.0.1", port_);
  client.set_read_timeout(5);
  auto alert = [&](const std::string& name) {
    const std::string body = R"({"ticker": "MES1!", "price": 5234.5, "alert_name": ")" + name +
                             R"( Long Entry", "time": "2026-12-15T14:30:00Z"})";
    const auto answer = client.post("/webhook", body, "application/json");
    return answer && answer->status == 200;
  };
  auto line_of = [](const std::string& name) {
    return "📨 Alert [tradingview] MES1! BUY @ 5234.5 — " + name + " Long Entry\n";
  };

  {
    std::ofstream grown(log, std::ios::app | std::ios::binary);
    const std::string filler(1023, 'x');
    for (std::uintmax_t i = 0; i <= launcher::MAX_LOG_BYTES / 1024; ++i) grown << filler << '\n';
  }
  SCOPED_TRACE("no inode left");
  const int inode_fillers = small.fill(false);
  ASSERT_GT(inode_fillers, 0);
  std::this_thread::sleep_for(2500ms);  // two checks of the size
  EXPECT_TRUE(fs::exists(log));
  EXPECT_FALSE(fs::exists(rotated));
  small.empty(inode_fillers);
  ASSERT_TRUE(wait_until([&] { return fs::exists(rotated) && fs::file_size(log) < MiB; }, 5s))
      << "no rotation once there was room";
  ASSERT_TRUE(alert("After rotation"));
  EXPECT_TRUE(wait_until([&] { return contains(read_text(log), line_of("After rotation")); }, 5s));
  EXPECT_FALSE(contains(read_text(rotated), line_of("After rotation")));

  SCOPED_TRACE("no byte left");
  const int block_fillers = small.fill(true);
  // Long lines, so one of them surely crosses the last free byte.
  const std::string padding(2000, 'p');
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(alert("Cut " + std::to_string(i) + " " + padding));
  small.empty(block_fillers);
  ASSERT_TRUE(alert("Whole again"));
  ASSERT_TRUE(wait_until([&] { return contains(read_text(log), line_of("Whole again")); }, 5s));
  const std::string text = read_text(log);
  EXPECT_TRUE(contains(text, "\n" + line_of("Whole again"))) << text.substr(text.size() - 300);
  std::size_t cut = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("📨 Alert") && !line.ends_with(" Long Entry")) ++cut;
  }
  EXPECT_EQ(cut, 1u) << "the device should have cut one line";
  launcher.send_signal(SIGTERM);
  EXPECT_EQ(launcher.wait_for_exit(EXIT_WAIT), 0);
}

}  // namespace
}  // namespace bv::testing

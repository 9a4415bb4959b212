#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "common/line_writer.hpp"
#include "common/write_all.hpp"
#include "tests/support/temp_home.hpp"

namespace bv {
namespace {

namespace fs = std::filesystem;

// A file-size limit makes writes stop part-way, as a full disk would: a write that crosses
// it writes up to it, the next one fails with EFBIG. Restored (and SIGXFSZ with it) when
// this goes.
class FileSizeLimit {
 public:
  FileSizeLimit() {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previous_handler_ = ::signal(SIGXFSZ, SIG_IGN);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, previous_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  void set(rlim_t bytes) {
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  }
  void lift() { ::setrlimit(RLIMIT_FSIZE, &saved_); }

 private:
  rlimit saved_{};
  void (*previous_handler_)(int) = nullptr;
};

class WrittenFiles : public ::testing::Test {
 protected:
  WrittenFiles() : dir_(testing::make_temp_dir("bv-line-writer")) {}
  ~WrittenFiles() override { fs::remove_all(dir_); }

  int open_file(const std::string& name) {
    const int fd = ::open((dir_ / name).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    return fd;
  }
  std::string text(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  fs::path dir_;
  FileSizeLimit limit_;
};

TEST_F(WrittenFiles, WriteAllSaysHowFarItGotAndWhyItStopped) {
  const int file = open_file("f");
  limit_.set(10);
  errno = 0;
  EXPECT_EQ(write_all(file, "0123456789abcdef"), 10u);
  EXPECT_EQ(errno, EFBIG);
  limit_.lift();
  EXPECT_EQ(write_all(file, "wxyz"), 4u);
  ::close(file);
  EXPECT_EQ(text("f"), "0123456789wxyz");

  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  ASSERT_EQ(::fcntl(pipe_fds[1], F_SETFL, O_NONBLOCK), 0);
  const std::string more_than_a_pipe_holds(1 << 20, 'p');
  errno = 0;
  const std::size_t written = write_all(pipe_fds[1], more_than_a_pipe_holds);
  EXPECT_EQ(errno, EAGAIN);
  EXPECT_GT(written, 0u);
  EXPECT_LT(written, more_than_a_pipe_holds.size());
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
}

// How much of each line lands depends on the room left; the line after a cut one starts
// on a line of its own, in the log and in the copy alike.
TEST_F(WrittenFiles, LineAfterACutLineStartsALineOfItsOwn) {
  struct Step {
    const char* line;
    std::optional<rlim_t> room;  // bytes the log may grow by; nothing: no limit
    const char* log_after;
    const char* copy;            // what the echo gets
  };
  const Step steps[] = {
      {"one", {}, "one\n", "one\n"},
      {"two is cut", 3, "one\ntwo", "two is cut\n"},
      // A write that takes nothing leaves the cut as it was.
      {"three finds no room", 0, "one\ntwo", "\nthree finds no room\n"},
      {"four", {}, "one\ntwo\nfour\n", "\nfour\n"},
      {"five", {}, "one\ntwo\nfour\nfive\n", "five\n"},
  };
  const int log = open_file("log");
  int echo[2];
  ASSERT_EQ(::pipe(echo), 0);
  LineWriter lines;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.line);
    if (step.room) limit_.set(text("log").size() + *step.room);
    lines.write(log, step.line, echo[1]);
    limit_.lift();
    EXPECT_EQ(text("log"), step.log_after);
    std::string copy(256, '\0');
    const ssize_t n = ::read(echo[0], copy.data(), copy.size());
    copy.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    EXPECT_EQ(copy, step.copy);
  }
  ::close(log);
  ::close(echo[0]);
  ::close(echo[1]);
}

}  // namespace
}  // namespace bv

namespace bv {
namespace {

// The launcher and the server module each have writers of their own, over one log: a line
// one of them cut is followed by the other's, which starts on a line of its own, and the
// first one's next line adds no empty line once the other has ended the cut one.
TEST_F(WrittenFiles, EveryWriterOfAReadableLogFollowsAnyWritersCut) {
  const int log = ::open((dir_ / "log").c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  ASSERT_GE(log, 0);
  LineWriter launcher;
  LineWriter server;
  struct Step {
    LineWriter* writer;
    const char* line;
    std::optional<rlim_t> room;
    const char* log_after;
  };
  const Step steps[] = {
      {&launcher, "   Server: ready", {}, "   Server: ready\n"},
      {&launcher, "   Log: /a/long/path", 9, "   Server: ready\n   Log: /"},
      {&server, "📨 Alert [tradingview] MES1!", {}, "   Server: ready\n   Log: /\n📨 Alert [tradingview] MES1!\n"},
      {&launcher, "🔄 Restart", {}, "   Server: ready\n   Log: /\n📨 Alert [tradingview] MES1!\n🔄 Restart\n"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.line);
    if (step.room) limit_.set(text("log").size() + *step.room);
    step.writer->write(log, step.line);
    limit_.lift();
    EXPECT_EQ(text("log"), step.log_after);
  }
  ::close(log);
}

}  // namespace
}  // namespace bv

/*
 * Checks how whole files and streams are read under a byte cap, using real files, a FIFO, devices
 * and a pipe. Two kinds of failure are kept apart: RefusedFileError for input of the wrong kind or
 * size, and std::system_error carrying the errno for what the system would not read. The fixture
 * gives each test a directory of its own and removes it afterwards.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "common/file_text.hpp"
#include "tests/support/temp_home.hpp"

namespace bv {
namespace {

namespace fs = std::filesystem;

class FileText : public ::testing::Test {
 protected:
  FileText() : dir_(testing::make_temp_dir("bv-file-text")) {}
  ~FileText() override { fs::remove_all(dir_); }

  // The stream is a temporary, so it is flushed and closed at the end of its statement, before the
  // path goes to a reader.
  std::string write(const std::string& name, const std::string& bytes) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  fs::path dir_;
};

TEST_F(FileText, ReadsARegularFileUpToItsCap) {
  // The cap is inclusive: three bytes pass under a cap of 3.
  EXPECT_EQ(read_file_text(write("f", "abc"), 3), "abc");
  EXPECT_EQ(read_file_text(write("empty", ""), 3), "");
}

TEST_F(FileText, RefusesWhatIsNotARegularFileOrIsTooLarge) {
  const std::string fifo = (dir_ / "fifo").string();
  // Nothing ever opens this FIFO for writing, so a reader that used a plain blocking open would
  // hang here instead of failing.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::size_t cap;
    RefusedFileError::Reason reason;
    std::string message;
  };
  const std::string big = write("big", std::string(2048, 'x'));
  const Case cases[] = {
      {fifo, 100, RefusedFileError::Reason::not_regular_file, fifo + " is not a regular file"},
      {"/dev/zero", 100, RefusedFileError::Reason::not_regular_file, "/dev/zero is not a regular file"},
      {"/dev/null", 100, RefusedFileError::Reason::not_regular_file, "/dev/null is not a regular file"},
      {big, 2047, RefusedFileError::Reason::too_large, big + " is larger than 2047 bytes"},
      {big, 1024, RefusedFileError::Reason::too_large, big + " is larger than 1024 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      read_file_text(c.path, c.cap);
      // Reached only if nothing was thrown. It records the failure and lets the loop go on to the
      // next case.
      ADD_FAILURE() << "read";
    } catch (const RefusedFileError& error) {
      EXPECT_EQ(error.reason(), c.reason);
      EXPECT_EQ(error.what(), c.message);
      EXPECT_EQ(error.name(), c.path);
    }
  }
}

TEST_F(FileText, ReportsFilesThatCannotBeReadWithTheirReason) {
  struct Case { std::string path; int error; };
  const Case cases[] = {
      {(dir_ / "missing").string(), ENOENT},
      {dir_.string(), EISDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      read_file_text(c.path, 100);
      ADD_FAILURE() << "read";
    } catch (const std::system_error& error) {
      EXPECT_EQ(error.code().value(), c.error);
      // Only the start of the message is compared, because the system's own wording follows it.
      EXPECT_EQ(std::string(error.what()).rfind("cannot read " + c.path + ": ", 0), 0u) << error.what();
    }
  }
}

TEST(ReadDescriptor, StopsAStreamAtItsCap) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  const std::string bytes(5000, 'x');
  // Nothing reads the pipe yet, so all 5000 bytes must fit in its buffer or this write would block
  // for good. The cap below is one byte less than what is waiting.
  ASSERT_EQ(::write(pipe_ends[1], bytes.data(), bytes.size()), 5000);
  ::close(pipe_ends[1]);
  EXPECT_THROW(read_descriptor(pipe_ends[0], "<stdin>", 4999), RefusedFileError);
  ::close(pipe_ends[0]);
}

TEST(SizeText, NamesWholeMebibytes) {
  EXPECT_EQ(size_text(std::size_t{16} << 20), "16 MiB");
  EXPECT_EQ(size_text(std::size_t{1} << 20), "1 MiB");
  // Not a whole number of mebibytes, so the size is given in bytes.
  EXPECT_EQ(size_text(1000), "1000 bytes");
}

}  // namespace
}  // namespace bv

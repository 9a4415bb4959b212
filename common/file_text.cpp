/*
 * Reads a whole file into a string under a byte cap: type and size are checked on the open
 * descriptor, so the file checked is the file read, and the shared read loop enforces the cap
 * again.
 */
#include "common/file_text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace bv {
namespace {

// Taking errno as an argument saves it before building the message can change it.
[[noreturn]] void fail_to_read(const std::string& name, int error) {
  throw std::system_error(error, std::generic_category(), "cannot read " + name);
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { ::close(fd_); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::string read_descriptor(int fd, const std::string& name, std::size_t max_bytes) {
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      // Interrupted before any byte arrived, so retrying loses nothing.
      if (errno == EINTR) continue;
      fail_to_read(name, errno);
    }
    if (n == 0) return text;
    // text never exceeds max_bytes, so the subtraction cannot wrap: with a cap of 10 and 8 bytes
    // held, 2 more pass and 3 throw.
    if (static_cast<std::size_t>(n) > max_bytes - text.size()) {
      throw RefusedFileError(name, RefusedFileError::Reason::too_large, max_bytes);
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

std::string read_file_text(const std::string& path, std::size_t max_bytes) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) fail_to_read(path, errno);
  const Descriptor file(fd);
  struct stat status {};
  if (::fstat(fd, &status) != 0) fail_to_read(path, errno);
  // Opening a folder read-only succeeds, so it has to be caught here.
  if (S_ISDIR(status.st_mode)) fail_to_read(path, EISDIR);
  if (!S_ISREG(status.st_mode)) {
    throw RefusedFileError(path, RefusedFileError::Reason::not_regular_file, max_bytes);
  }
  if (static_cast<std::size_t>(status.st_size) > max_bytes) {
    throw RefusedFileError(path, RefusedFileError::Reason::too_large, max_bytes);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return read_descriptor(fd, path, max_bytes);  // the file may have grown since fstat
}

}  // namespace bv

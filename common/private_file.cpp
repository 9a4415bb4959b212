/*
 * Writes go to a temporary file in the target's folder and reach the target by rename, so a reader
 * finds the old bytes or the new ones, not a mix. Reads check the opened descriptor instead of the
 * path, so the file checked is the file read.
 */
#include "common/private_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "common/file_text.hpp"
#include "common/write_all.hpp"

namespace bv {

void replace_private_file(const std::string& path, std::string_view text, bool durable) {
  std::string fresh = path + ".tmp-XXXXXX";
  const int fd = ::mkostemp(fresh.data(), O_CLOEXEC);  // mode 0600, created here or failing
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot write " + path);
  const bool written = write_all(fd, text) == text.size() && (!durable || ::fsync(fd) == 0);
  // Kept before close, which may change errno.
  const int error = errno;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || std::rename(fresh.c_str(), path.c_str()) != 0) {
    // For a failed close or rename, errno is still its own here; unlink could overwrite it.
    const int why = !written ? error : errno;
    ::unlink(fresh.c_str());
    throw std::system_error(why, std::generic_category(), "cannot write " + path);
  }
}

std::optional<std::string> read_private_file(const std::string& path, std::size_t max_bytes) {
  // With O_NONBLOCK, opening a pipe that has no writer returns at once, and fstat then refuses it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0 && errno == ENOENT) return std::nullopt;
  if (fd < 0 && errno == ELOOP) {
    throw RefusedFileError(path, RefusedFileError::Reason::not_regular_file, max_bytes);
  }
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot read " + path);
  struct stat found {};
  if (::fstat(fd, &found) != 0 || !S_ISREG(found.st_mode)) {
    ::close(fd);
    throw RefusedFileError(path, RefusedFileError::Reason::not_regular_file, max_bytes);
  }
  try {
    std::string text = read_descriptor(fd, path, max_bytes);
    ::close(fd);
    return text;
  } catch (...) {
    ::close(fd);
    throw;
  }
}

}  // namespace bv

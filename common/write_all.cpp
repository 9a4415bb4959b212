/*
 * Loops over write, resuming after the bytes already taken.
 */
#include "common/write_all.hpp"

#include <unistd.h>

#include <cerrno>

namespace bv {

std::size_t write_all(int fd, std::string_view bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    if (n == 0) {
      // A zero return does not set errno, so the caller would otherwise read an old value.
      errno = EIO;
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  return written;
}

}  // namespace bv

/*
 * Each function reads the current flags and adds its own bit, so flags already set on the
 * descriptor survive.
 */
#include "common/socket_flags.hpp"

#include <fcntl.h>

namespace bv {

bool set_cloexec(int fd) {
  const int descriptor = ::fcntl(fd, F_GETFD);
  return descriptor >= 0 && ::fcntl(fd, F_SETFD, descriptor | FD_CLOEXEC) == 0;
}

bool set_nonblocking_and_cloexec(int fd) {
  const int status = ::fcntl(fd, F_GETFL);
  return status >= 0 && ::fcntl(fd, F_SETFL, status | O_NONBLOCK) == 0 && set_cloexec(fd);
}

}  // namespace bv

// macOS has no accept4, so close-on-exec is set just after accept; and SO_NOSIGPIPE, asked
// once on the socket, makes every send to a closed peer fail with EPIPE. (macOS 13's
// <sys/socket.h> defines MSG_NOSIGNAL as well; SO_NOSIGPIPE is Darwin's own and older.)
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "common/socket_flags.hpp"

namespace bv {

int accept_cloexec(int listener) {
  const int fd = ::accept(listener, nullptr, nullptr);
  if (fd >= 0 && !set_cloexec(fd)) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

bool ignore_sigpipe(int fd) {
  const int on = 1;
  return ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on) == 0;
}

ssize_t send_without_sigpipe(int fd, const void* data, std::size_t size) { return ::send(fd, data, size, 0); }

}  // namespace bv

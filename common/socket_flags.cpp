#include "common/socket_flags.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace bv {

bool set_cloexec(int fd) {
  const int descriptor = ::fcntl(fd, F_GETFD);
  return descriptor >= 0 && ::fcntl(fd, F_SETFD, descriptor | FD_CLOEXEC) == 0;
}

bool set_nonblocking_and_cloexec(int fd) {
  const int status = ::fcntl(fd, F_GETFL);
  return status >= 0 && ::fcntl(fd, F_SETFL, status | O_NONBLOCK) == 0 && set_cloexec(fd);
}

#ifdef __APPLE__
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

// macOS 13's <sys/socket.h> defines MSG_NOSIGNAL as well; SO_NOSIGPIPE, Darwin's own and
// older, asks the same once for every send on the socket.
bool ignore_sigpipe(int fd) {
  const int on = 1;
  return ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on) == 0;
}
constexpr int SEND_FLAGS = 0;
#else
int accept_cloexec(int listener) { return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC); }

bool ignore_sigpipe(int) { return true; }
constexpr int SEND_FLAGS = MSG_NOSIGNAL;
#endif

ssize_t send_without_sigpipe(int fd, const void* data, std::size_t size) {
  return ::send(fd, data, size, SEND_FLAGS);
}

}  // namespace bv

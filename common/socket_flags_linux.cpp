// Linux takes close-on-exec as a flag of accept4, and asks for EPIPE instead of SIGPIPE on
// each send.
#include <sys/socket.h>

#include "common/socket_flags.hpp"

namespace bv {

int accept_cloexec(int listener) { return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC); }

bool ignore_sigpipe(int) { return true; }

ssize_t send_without_sigpipe(int fd, const void* data, std::size_t size) {
  return ::send(fd, data, size, MSG_NOSIGNAL);
}

}  // namespace bv

/*
 * Opens TCP sockets that already listen on a loopback address. The two public functions fill in
 * the address for their family, and a shared helper creates, configures and binds the socket,
 * returning a descriptor the caller must close.
 */
#include "launcher/listen_socket.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace bv::launcher {

namespace {

int listen_on(const sockaddr* address, socklen_t length) {
  const int fd = ::socket(address->sa_family, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  // Set after the fact, which is safe here: no other thread can fork and exec meanwhile.
  const int on = 1;
  // [::1] alone: 127.0.0.1 is a socket of its own.
  const bool v6_only_ok =
      address->sa_family != AF_INET6 || ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on) == 0;
  // The chain stops at the first failing step, so errno belongs to that step. SO_REUSEADDR must
  // come before bind, which consults it.
  if (!v6_only_ok || ::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0 ||
      ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 || ::bind(fd, address, length) != 0 ||
      ::listen(fd, LISTEN_BACKLOG) != 0) {
    // close may overwrite errno, by which listen_on_loopbacks tells a taken port from missing
    // IPv6.
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

}  // namespace

int listen_on_loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return listen_on(reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

int listen_on_loopback6(int port) {
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_port = htons(static_cast<std::uint16_t>(port));
  address.sin6_addr = in6addr_loopback;
  return listen_on(reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

}  // namespace bv::launcher

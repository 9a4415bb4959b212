/*
 * Opens or duplicates listening sockets and accepts from them without blocking. Once assign has
 * put a socket in non-blocking mode, accept waits for it to become readable, takes a batch and
 * arms the wait again. Closing the acceptor cancels the wait, which ends that cycle.
 */
#include "server/http/listener.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "common/socket_flags.hpp"

namespace bv::server::http {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

constexpr int LISTEN_BACKLOG = 1024;
constexpr int ACCEPT_BATCH = 16;

}  // namespace

int listen_on_loopback(asio::io_context& io, int port) {
  boost::system::error_code error;
  tcp::acceptor acceptor(io);
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), static_cast<unsigned short>(port));
  acceptor.open(endpoint.protocol(), error);
  if (!error) ::fcntl(acceptor.native_handle(), F_SETFD, FD_CLOEXEC);
  if (!error) acceptor.set_option(tcp::acceptor::reuse_address(true), error);  // despite TIME_WAIT
  if (!error) acceptor.bind(endpoint, error);
  if (!error) acceptor.listen(LISTEN_BACKLOG, error);
  if (error) {
    errno = error.value();
    return -1;
  }
  // Gives up ownership, or the acceptor's destructor would close the descriptor being returned.
  return acceptor.release();
}

int duplicate_listening_socket(int fd, bool& ipv6) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return -1;
  if (address.ss_family != AF_INET && address.ss_family != AF_INET6) {
    errno = EAFNOSUPPORT;
    return -1;
  }
  ipv6 = address.ss_family == AF_INET6;
  // The 3 is the lowest number the duplicate may get, which keeps it off stdin, stdout and stderr
  // even if one is closed.
  return ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
}

bool Listener::assign(int fd) {
  boost::system::error_code error;
  acceptor_.assign(ipv6_ ? tcp::v6() : tcp::v4(), fd, error);
  // take_connections accepts until the backlog is empty.
  if (!error) acceptor_.non_blocking(true, error);
  if (error) {
    ::close(fd);
    errno = error.value();
    return false;
  }
  return true;
}

void Listener::accept(const Events& events) {
  acceptor_.async_wait(tcp::acceptor::wait_read, [this, &events](boost::system::error_code error) {
    if (error == asio::error::operation_aborted || error == asio::error::bad_descriptor) return;
    if (!error) take_connections(events);
    // Connections left by a full batch complete the new wait at once: 40 pending are taken as 16,
    // 16 and 8.
    accept(events);
  });
}

void Listener::close() {
  boost::system::error_code ignored;
  acceptor_.close(ignored);
}

// What the listening socket holds, up to a batch, so that the connections already open get
// their turn between batches.
void Listener::take_connections(const Events& events) {
  for (int taken = 0; taken < ACCEPT_BATCH; ++taken) {
    const int fd = accept_cloexec(acceptor_.native_handle());
    if (fd < 0) {
      // An interrupted call or a connection aborted in the queue says nothing about the others, so
      // the loop goes on, though each uses up one of the batch's turns.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      // Free one for the next connection rather than spin on the error.
      if (errno == EMFILE || errno == ENFILE) events.out_of_descriptors();
      return;  // EAGAIN: none left
    }
    events.accepted(fd, ipv6_);
  }
}

}  // namespace bv::server::http

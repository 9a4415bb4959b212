// server/http/listener.hpp — the engine's listening sockets: its own on 127.0.0.1, or
// duplicates of the launcher's; each accepts on the I/O thread, in batches, and hands every
// new connection on as a close-on-exec descriptor.
#pragma once

#include <functional>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace bv::server::http {

// A listening socket on 127.0.0.1:port, close-on-exec, with SO_REUSEADDR and without
// SO_REUSEPORT; -1, errno set, on failure.
int listen_on_loopback(boost::asio::io_context& io, int port);

// A close-on-exec duplicate of fd, a listening socket another owner keeps, and whether it
// is IPv6; -1, errno set, when it cannot be duplicated or is not a TCP socket.
int duplicate_listening_socket(int fd, bool& ipv6);

class Listener {
 public:
  struct Events {
    std::function<void(int fd, bool ipv6)> accepted;  // a new connection, the receiver's to close
    std::function<void()> out_of_descriptors;         // accept failed for want of one
  };

  Listener(boost::asio::io_context& io, bool ipv6) : acceptor_(io), ipv6_(ipv6) {}
  // Takes fd, a listening socket, as its own: false, errno set, when it cannot be used
  // (fd is then closed).
  bool assign(int fd);
  // Accepts until close(), calling events on the I/O thread; events must outlive it.
  void accept(const Events& events);
  void close();

 private:
  void take_connections(const Events& events);

  boost::asio::ip::tcp::acceptor acceptor_;
  bool ipv6_;
};

}  // namespace bv::server::http

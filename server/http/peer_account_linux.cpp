// The peer's account on Linux: the kernel's socket diagnostics (NETLINK_SOCK_DIAG), asked
// for the one socket whose own four-tuple is the mirror of ours; /proc/net/tcp{,6} where
// netlink is not there (a kernel without inet_diag, a sandbox that filters netlink).
//
// An IPv4 connection can be held at the peer's end by an IPv6 socket: a dual-stack client
// (Java's HttpClient for 127.0.0.1 and localhost, among others) connects an AF_INET6 socket
// to ::ffff:127.0.0.1. The kernel finds that socket by the IPv4 tuple, but describes it
// as the IPv6 socket it is, its addresses in the mapped form, and lists it in tcp6.
#include "server/http/peer_account.hpp"
#include "server/http/peer_account_linux.hpp"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace bv::server::http {
namespace {

// Once the peer has closed its end, the kernel lists that end with inode 0 and, as a
// time-wait or orphaned socket, often with uid 0: it belongs to nobody any more, and the
// uid would read as root's. So such an end cannot tell who sent the bytes already read.
constexpr const char* PEER_GONE = "the peer closed its end before its account could be read";

bool is_mapped(const sockaddr_storage& address) {
  return address.ss_family == AF_INET6 &&
         IN6_IS_ADDR_V4MAPPED(&reinterpret_cast<const sockaddr_in6&>(address).sin6_addr);
}

// ::ffff:a.b.c.d as a.b.c.d, and back; the port stays.
sockaddr_storage unmapped(const sockaddr_storage& address) {
  const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
  sockaddr_storage out{};
  auto& v4 = reinterpret_cast<sockaddr_in&>(out);
  v4.sin_family = AF_INET;
  v4.sin_port = v6.sin6_port;
  std::memcpy(&v4.sin_addr, v6.sin6_addr.s6_addr + 12, sizeof v4.sin_addr);
  return out;
}

sockaddr_storage mapped(const sockaddr_storage& address) {
  const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
  sockaddr_storage out{};
  auto& v6 = reinterpret_cast<sockaddr_in6&>(out);
  v6.sin6_family = AF_INET6;
  v6.sin6_port = v4.sin_port;
  v6.sin6_addr.s6_addr[10] = 0xff;
  v6.sin6_addr.s6_addr[11] = 0xff;
  std::memcpy(v6.sin6_addr.s6_addr + 12, &v4.sin_addr, sizeof v4.sin_addr);
  return out;
}

// Both ends of the connection, as the peer's socket sees them: its own address first.
struct FourTuple {
  int family = AF_UNSPEC;
  sockaddr_storage peer{};   // the peer socket's local end
  sockaddr_storage local{};  // ours, the peer socket's remote end
};

FourTuple four_tuple(int fd) {
  FourTuple tuple;
  socklen_t size = sizeof tuple.peer;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&tuple.peer), &size) != 0) {
    throw std::system_error(errno, std::generic_category(), "cannot read the peer's address");
  }
  size = sizeof tuple.local;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&tuple.local), &size) != 0) {
    throw std::system_error(errno, std::generic_category(), "cannot read the local address");
  }
  tuple.family = tuple.peer.ss_family;
  if (tuple.family != AF_INET && tuple.family != AF_INET6) {
    throw std::runtime_error("not a TCP/IP connection");
  }
  // Our own socket may be a dual-stack IPv6 one that took an IPv4 connection: looked up
  // as the IPv4 connection it is, the peer's socket is found whatever its family.
  if (tuple.family == AF_INET6 && is_mapped(tuple.peer) && is_mapped(tuple.local)) {
    tuple.peer = unmapped(tuple.peer);
    tuple.local = unmapped(tuple.local);
    tuple.family = AF_INET;
  }
  return tuple;
}

std::uint16_t port_of(const sockaddr_storage& address) {  // network order
  return address.ss_family == AF_INET ? reinterpret_cast<const sockaddr_in&>(address).sin_port
                                      : reinterpret_cast<const sockaddr_in6&>(address).sin6_port;
}

const void* bytes_of(const sockaddr_storage& address) {
  return address.ss_family == AF_INET
             ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in&>(address).sin_addr)
             : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6&>(address).sin6_addr);
}

std::size_t size_of(int family) { return family == AF_INET ? sizeof(in_addr) : sizeof(in6_addr); }

// True when the socket sock_diag describes has address as its own: in the family asked
// for, or, for an IPv4 address, as an IPv6 socket holding it mapped.
bool is_address(const inet_diag_msg& found, const sockaddr_storage& address) {
  if (found.idiag_family == address.ss_family) {
    return std::memcmp(found.id.idiag_src, bytes_of(address), size_of(address.ss_family)) == 0;
  }
  if (found.idiag_family != AF_INET6 || address.ss_family != AF_INET) return false;
  const sockaddr_storage as_ipv6 = mapped(address);
  return std::memcmp(found.id.idiag_src, bytes_of(as_ipv6), sizeof(in6_addr)) == 0;
}

// Closes the netlink socket on every path.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

uid_t ask_netlink(const FourTuple& tuple) {
  const Descriptor socket{::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)};
  if (socket.fd < 0) throw std::system_error(errno, std::generic_category(), "cannot open a sock_diag socket");

  struct {
    nlmsghdr header;
    inet_diag_req_v2 body;
  } request{};
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  request.header.nlmsg_flags = NLM_F_REQUEST;  // one socket, by its tuple: no dump
  request.header.nlmsg_seq = 1;
  request.body.sdiag_family = static_cast<std::uint8_t>(tuple.family);
  request.body.sdiag_protocol = IPPROTO_TCP;
  request.body.idiag_states = ~0U;
  request.body.id.idiag_sport = port_of(tuple.peer);
  request.body.id.idiag_dport = port_of(tuple.local);
  std::memcpy(request.body.id.idiag_src, bytes_of(tuple.peer), size_of(tuple.family));
  std::memcpy(request.body.id.idiag_dst, bytes_of(tuple.local), size_of(tuple.family));
  request.body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  request.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(socket.fd, &request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) !=
      static_cast<ssize_t>(sizeof request)) {
    throw std::system_error(errno, std::generic_category(), "cannot ask sock_diag");
  }
  // The kernel answers a single lookup while sendto runs: the answer is queued by now, and
  // a read that would wait is a failure, never a hang of the I/O thread.
  alignas(nlmsghdr) char answer[8192];
  const ssize_t n = ::recv(socket.fd, answer, sizeof answer, MSG_DONTWAIT);
  if (n < 0) throw std::system_error(errno, std::generic_category(), "no answer from sock_diag");
  int left = static_cast<int>(n);
  for (auto* message = reinterpret_cast<nlmsghdr*>(answer); NLMSG_OK(message, left);
       message = NLMSG_NEXT(message, left)) {
    if (message->nlmsg_type == NLMSG_ERROR) {
      const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(message));
      throw std::system_error(-error->error, std::generic_category(), "sock_diag has no such socket");
    }
    if (message->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
        message->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
      continue;
    }
    const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(message));
    // The kernel looks up by the tuple; what it found is checked against it all the same.
    if (found->id.idiag_sport == request.body.id.idiag_sport && found->id.idiag_dport == request.body.id.idiag_dport &&
        is_address(*found, tuple.peer)) {
      if (found->idiag_inode == 0) throw PeerGone(PEER_GONE);
      return found->idiag_uid;
    }
  }
  throw std::runtime_error("sock_diag answered with another socket");
}

// "0100007F:D4A2" as /proc/net/tcp writes an address: the address's 32-bit words as the
// host reads them, then the port.
std::string proc_address(const sockaddr_storage& address) {
  std::uint32_t words[4] = {};
  std::memcpy(words, bytes_of(address), size_of(address.ss_family));
  char text[48];
  std::string out;
  for (std::size_t i = 0; i < size_of(address.ss_family) / 4; ++i) {
    std::snprintf(text, sizeof text, "%08X", words[i]);
    out += text;
  }
  std::snprintf(text, sizeof text, ":%04X", ntohs(port_of(address)));
  return out + text;
}

// The account of the socket in table whose own end is own and whose other end is remote;
// nothing when the table has no such socket, or is not there (tcp6 without IPv6).
std::optional<uid_t> find_in_table(const char* table, const sockaddr_storage& own, const sockaddr_storage& remote) {
  std::ifstream file(table);
  if (!file) {
    if (errno == ENOENT) return std::nullopt;
    throw std::system_error(errno, std::generic_category(), std::string("cannot read ") + table);
  }
  const std::string own_text = proc_address(own);
  const std::string remote_text = proc_address(remote);
  std::string line;
  std::getline(file, line);  // the column names
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    std::string slot, local_address, remote_address, state, queues, timer, retransmits, timeout;
    long long uid = -1;
    unsigned long long inode = 0;
    if (!(fields >> slot >> local_address >> remote_address >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> inode)) {
      continue;
    }
    if (local_address != own_text || remote_address != remote_text || uid < 0) continue;
    if (inode == 0) throw PeerGone(PEER_GONE);
    return static_cast<uid_t>(uid);
  }
  return std::nullopt;
}

}  // namespace

uid_t peer_account_from_table(int fd) {
  const FourTuple tuple = four_tuple(fd);
  if (tuple.family == AF_INET6) {
    if (const auto uid = find_in_table("/proc/net/tcp6", tuple.peer, tuple.local)) return *uid;
    throw std::runtime_error("/proc/net/tcp6 has no such socket");
  }
  if (const auto uid = find_in_table("/proc/net/tcp", tuple.peer, tuple.local)) return *uid;
  if (const auto uid = find_in_table("/proc/net/tcp6", mapped(tuple.peer), mapped(tuple.local))) return *uid;
  throw std::runtime_error("/proc/net/tcp and /proc/net/tcp6 have no such socket");
}

uid_t peer_account_from_netlink(int fd) { return ask_netlink(four_tuple(fd)); }

uid_t peer_account(int fd) {
  try {
    return peer_account_from_netlink(fd);
  } catch (const PeerGone&) {
    throw;  // the table would say the same
  } catch (const std::exception& netlink) {
    try {
      return peer_account_from_table(fd);
    } catch (const std::exception& proc) {
      throw std::runtime_error(std::string(netlink.what()) + "; " + proc.what());
    }
  }
}

}  // namespace bv::server::http

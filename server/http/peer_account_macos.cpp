// The peer's account on macOS: the TCP control-block list (sysctl net.inet.tcp.pcblist_n),
// whose socket records carry the owner's uid. Not compiled here: the record layouts below
// follow xnu's bsd/netinet/in_pcb.h (struct xinpcb_n) and bsd/sys/socketvar.h (struct
// xsocket_n), which the SDK keeps private, both packed to 4 bytes; every record starts
// with its length and kind, and each is padded to 8 bytes in the list.
#include "server/http/peer_account.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/sysctl.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace bv::server::http {
namespace {

constexpr std::uint32_t XSO_SOCKET = 0x001;
constexpr std::uint32_t XSO_INPCB = 0x010;
constexpr std::uint8_t INP_IPV4 = 0x1;
constexpr std::uint8_t INP_IPV6 = 0x2;

#pragma pack(push, 4)
struct RecordHead {
  std::uint32_t length;
  std::uint32_t kind;
};

struct ListHead {  // struct xinpgen
  std::uint32_t length;
  std::uint32_t count;
  std::uint64_t generation;
  std::uint64_t socket_generation;
};

struct AddressField {  // the union of in_addr_4in6 and in6_addr
  std::uint8_t bytes[16];
};

struct InpcbRecord {  // struct xinpcb_n, up to the addresses
  std::uint32_t length;
  std::uint32_t kind;
  std::uint64_t inpp;
  std::uint16_t foreign_port;  // network order
  std::uint16_t local_port;    // network order
  std::uint64_t ppcb;
  std::uint64_t generation;
  std::int32_t flags;
  std::uint32_t flow;
  std::uint8_t vflag;
  std::uint8_t ttl;
  std::uint8_t protocol;
  std::uint8_t padding;  // the unions that follow are 4-aligned
  AddressField foreign;
  AddressField local;
};

struct SocketRecord {  // struct xsocket_n, up to so_uid
  std::uint32_t length;
  std::uint32_t kind;
  std::uint64_t so;
  std::int16_t type;
  std::uint32_t options;
  std::int16_t linger;
  std::int16_t state;
  std::uint64_t pcb;
  std::int32_t protocol;
  std::int32_t family;
  std::int16_t qlen;
  std::int16_t incqlen;
  std::int16_t qlimit;
  std::int16_t timeo;
  std::uint16_t error;
  std::int32_t pgid;
  std::uint32_t oobmark;
  std::uint32_t uid;
};
#pragma pack(pop)

static_assert(offsetof(InpcbRecord, foreign_port) == 16);
static_assert(offsetof(InpcbRecord, vflag) == 44);
static_assert(offsetof(InpcbRecord, foreign) == 48);
static_assert(offsetof(InpcbRecord, local) == 64);
static_assert(offsetof(SocketRecord, pcb) == 28);
static_assert(offsetof(SocketRecord, uid) == 64);

std::size_t rounded_to_8(std::size_t size) { return (size + 7) & ~std::size_t{7}; }

// An IPv4 address sits in the last 4 bytes of the field (in_addr_4in6).
bool same_address(const AddressField& field, std::uint8_t vflag, const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) {
    if ((vflag & INP_IPV4) == 0) return false;
    const in_addr& wanted = reinterpret_cast<const sockaddr_in&>(address).sin_addr;
    return std::memcmp(field.bytes + 12, &wanted, sizeof wanted) == 0;
  }
  if ((vflag & INP_IPV6) == 0) return false;
  const in6_addr& wanted = reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
  return std::memcmp(field.bytes, &wanted, sizeof wanted) == 0;
}

std::uint16_t port_of(const sockaddr_storage& address) {
  return address.ss_family == AF_INET ? reinterpret_cast<const sockaddr_in&>(address).sin_port
                                      : reinterpret_cast<const sockaddr_in6&>(address).sin6_port;
}

// The list, read twice at most when it grows between the size query and the read.
std::vector<char> control_block_list() {
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::size_t size = 0;
    if (::sysctlbyname("net.inet.tcp.pcblist_n", nullptr, &size, nullptr, 0) != 0) {
      throw std::system_error(errno, std::generic_category(), "cannot size net.inet.tcp.pcblist_n");
    }
    std::vector<char> list(size + size / 4 + 4096);
    size = list.size();
    if (::sysctlbyname("net.inet.tcp.pcblist_n", list.data(), &size, nullptr, 0) == 0) {
      list.resize(size);
      return list;
    }
    if (errno != ENOMEM) break;
  }
  throw std::system_error(errno, std::generic_category(), "cannot read net.inet.tcp.pcblist_n");
}

}  // namespace

uid_t peer_account(int fd) {
  sockaddr_storage peer{};
  sockaddr_storage local{};
  socklen_t size = sizeof peer;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0) {
    throw std::system_error(errno, std::generic_category(), "cannot read the peer's address");
  }
  size = sizeof local;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0) {
    throw std::system_error(errno, std::generic_category(), "cannot read the local address");
  }
  if (peer.ss_family != AF_INET && peer.ss_family != AF_INET6) throw std::runtime_error("not a TCP/IP connection");

  const std::vector<char> list = control_block_list();
  if (list.size() < sizeof(ListHead)) throw std::runtime_error("net.inet.tcp.pcblist_n is empty");
  ListHead head;
  std::memcpy(&head, list.data(), sizeof head);
  // The list ends with another ListHead; records are copied out, the buffer has no
  // alignment to rely on.
  bool in_match = false;  // the last control block was the peer's; its socket record follows
  for (std::size_t at = rounded_to_8(head.length); at + sizeof(RecordHead) <= list.size();) {
    RecordHead record;
    std::memcpy(&record, list.data() + at, sizeof record);
    if (record.length <= sizeof(RecordHead) || at + record.length > list.size()) break;
    if (record.kind == XSO_INPCB && record.length >= sizeof(InpcbRecord)) {
      InpcbRecord inpcb;
      std::memcpy(&inpcb, list.data() + at, sizeof inpcb);
      // The peer's socket: its local end is the peer address, its foreign end ours.
      in_match = inpcb.local_port == port_of(peer) && inpcb.foreign_port == port_of(local) &&
                 same_address(inpcb.local, inpcb.vflag, peer) && same_address(inpcb.foreign, inpcb.vflag, local);
    } else if (record.kind == XSO_SOCKET && record.length >= sizeof(SocketRecord)) {
      if (in_match) {
        SocketRecord socket;
        std::memcpy(&socket, list.data() + at, sizeof socket);
        // xnu leaves the record zeroed, so_uid 0 included, for a control block without a
        // socket (its socket gone, or a flow of a user-space stack): read as root's, it
        // would pass anyone. Like a closed end on Linux, it tells nobody.
        if (socket.so == 0) throw PeerGone("the peer's control block has no socket to tell its account");
        return static_cast<uid_t>(socket.uid);
      }
    }
    at += rounded_to_8(record.length);
  }
  throw std::runtime_error("net.inet.tcp.pcblist_n has no such socket");
}

}  // namespace bv::server::http

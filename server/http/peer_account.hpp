// server/http/peer_account.hpp — which account owns the other end of a TCP connection between
// two local addresses, as the system's socket tables tell it (one platform file each).
// Safe from any thread; nothing is kept between calls.
#pragma once

#include <sys/types.h>

#include <stdexcept>

namespace bv::server::http {

// The peer's socket is closed already: whoever sent what was read is no longer there to
// ask, and the account the system shows for what is left of it is not the sender's.
struct PeerGone : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The user id that owns the socket at the other end of the connected TCP socket fd.
// Throws std::system_error when the system cannot be asked, PeerGone when the peer has
// closed its socket and the system no longer says whose it was (on macOS, which keeps a
// closed socket's owner: a connection with no socket attached), std::runtime_error when
// the tables hold no such socket (it is gone altogether, or not on this host). An IPv4
// connection is found whichever family the peer's socket has (an IPv6 socket connected
// to ::ffff:127.0.0.1 holds one).
uid_t peer_account(int fd);

}  // namespace bv::server::http

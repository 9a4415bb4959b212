// server/peer_account.hpp — which account owns the other end of a TCP connection between
// two local addresses, as the system's socket tables tell it (one platform file each).
// Safe from any thread; nothing is kept between calls.
#pragma once

#include <sys/types.h>

namespace bv::server {

// The user id that owns the socket at the other end of the connected TCP socket fd.
// Throws std::system_error when the system cannot be asked, std::runtime_error when its
// tables hold no such socket (the peer closed it meanwhile, or it is not on this host).
uid_t peer_account(int fd);

}  // namespace bv::server

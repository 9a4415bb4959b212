// server/http/peer_account_linux.hpp — the two ways Linux tells a peer's account, apart, so
// that tests can hold one against the other. Each throws as peer_account does.
#pragma once

#include <sys/types.h>

namespace bv::server::http {

uid_t peer_account_from_netlink(int fd);  // NETLINK_SOCK_DIAG, one socket by its tuple
uid_t peer_account_from_table(int fd);    // /proc/net/tcp and /proc/net/tcp6

}  // namespace bv::server::http

// server/peer_rule.hpp — which local accounts may talk to the bot over loopback: the one
// it runs as, root (which can read everything anyway), and the accounts the trader names,
// one a line, in ALLOWED_ACCOUNTS_FILE in the configuration folder (a tunnel agent that
// runs as a service account of its own). Pure functions but for the file read.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace bv::server {

inline constexpr const char* ALLOWED_ACCOUNTS_FILE = "allowed_accounts";

struct AllowedAccounts {
  std::vector<uid_t> uids;            // besides this process's own and root
  std::vector<std::string> problems;  // lines to log: why a name or the file was ignored
};

// Reads the account names in path: one a line, blank lines and "#" comments skipped. A
// missing file allows nobody more. The file must be a regular file (never followed through
// a symlink), owned by this process's account and writable by it alone: otherwise it is
// ignored, with a problem that says why. Never throws.
AllowedAccounts read_allowed_accounts(const std::string& path);

// True for this process's own effective uid, root, and the listed ones.
bool is_allowed_peer(uid_t peer, const std::vector<uid_t>& listed);

}  // namespace bv::server

// launcher/account_trust.hpp — whether an account other than this one could change a file
// or a folder, so that what the launcher loads and the log it writes stay this account's.
// Root does not count: it can change anything anyway. Safe from any thread.
#pragma once

#include <sys/stat.h>

#include <string>

namespace bv::launcher {

enum class OthersAccess {
  none,              // owned by this account or root, and nobody else may write it
  owned_by_another,  // its owner can change it, whatever its mode
  others_may_write,  // its group or everyone may write it
};

// What found (from stat or fstat) lets other accounts do. A group write bit counts unless
// the group is this account's own private group: its primary group, of the account's own
// name, with no other members listed (as Debian's adduser makes one per account, with
// umask 002 where USERGROUPS_ENAB is on).
OthersAccess others_access(const struct stat& found);

// "owned by another account (uid 1001)", for found's owner.
std::string another_owner_text(const struct stat& found);

}  // namespace bv::launcher

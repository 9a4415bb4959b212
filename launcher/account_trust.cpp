/*
 * Judges a stat result by owner first, then by mode, without touching the file itself. The account
 * and group databases are consulted only for a group-writable file, and a lookup that fails or
 * finds nothing counts as others having write access.
 */
#include "launcher/account_trust.hpp"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace bv::launcher {
namespace {

// getpwuid_r and getgrgid_r may go to the network (NSS): asked only when a group write
// bit is set, which most folders do not have.
bool is_own_private_group(gid_t group) {
  const uid_t self = ::geteuid();
  std::vector<char> buffer(64 * 1024);
  passwd account{};
  passwd* found_account = nullptr;
  if (::getpwuid_r(self, &account, buffer.data(), buffer.size(), &found_account) != 0 || found_account == nullptr ||
      account.pw_gid != group) {
    return false;
  }
  // pw_name points into buffer, so the group lookup below gets a buffer of its own.
  const std::string name = account.pw_name;
  std::vector<char> group_buffer(64 * 1024);
  struct group entry {};
  struct group* found_group = nullptr;
  if (::getgrgid_r(group, &entry, group_buffer.data(), group_buffer.size(), &found_group) != 0 ||
      found_group == nullptr || name != entry.gr_name) {
    return false;
  }
  // An empty list passes, as does one naming just this account.
  for (char** member = entry.gr_mem; member != nullptr && *member != nullptr; ++member) {
    if (name != *member) return false;
  }
  return true;
}

}  // namespace

OthersAccess others_access(const struct stat& found) {
  if (found.st_uid != ::geteuid() && found.st_uid != 0) return OthersAccess::owned_by_another;
  if ((found.st_mode & S_IWOTH) != 0) return OthersAccess::others_may_write;
  // For an account with primary group 1000, a root-owned folder of group 0 and mode 0775 ends here
  // as others_may_write.
  if ((found.st_mode & S_IWGRP) != 0 && !is_own_private_group(found.st_gid)) return OthersAccess::others_may_write;
  return OthersAccess::none;
}

std::string another_owner_text(const struct stat& found) {
  return "owned by another account (uid " + std::to_string(found.st_uid) + ")";
}

}  // namespace bv::launcher

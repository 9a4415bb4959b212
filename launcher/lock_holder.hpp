// launcher/lock_holder.hpp — who holds the instance lock, asked of the system rather than
// taken from the lock file's word, so that --stop signals only the real holder.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

namespace bv::launcher {

// True when process pid has the file `lock` (its device and inode) open and, where the
// system tells, holds an exclusive flock on it that it took itself. False when pid does
// not exist, cannot be inspected, or holds no such lock.
bool holds_lock(pid_t pid, const struct stat& lock);

}  // namespace bv::launcher

// launcher/instance_lock.hpp — the lock file, as the running launcher and --stop see it:
// it carries the flock of the instance and, once the lock is held, that instance's process
// id. Main thread only.
#pragma once

#include <sys/types.h>

#include <optional>

namespace bv::launcher {

// Opens LOCK_FILE with flags (O_RDONLY, or O_RDWR | O_CREAT), close-on-exec, never
// following a symlink in its last component and never waiting on a pipe. -1 when it does
// not exist and flags do not create it. Throws std::system_error when it cannot be opened,
// std::runtime_error when it is not a regular file.
int open_lock_file(int flags);

// The process id the lock file holds, or nothing when its content is not one.
std::optional<pid_t> read_lock_pid(int fd);

}  // namespace bv::launcher

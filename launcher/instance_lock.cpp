// The instance lock: flock on LOCK_FILE, held by an open descriptor until the process ends.
#include "launcher/instance_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "common/private_directories.hpp"
#include "launcher/launcher.hpp"
#include "launcher/paths.hpp"

namespace bv::launcher {

int open_lock_file(int flags) {
  const std::string& lock_file = paths().LOCK_FILE;
  // O_NOFOLLOW: a symlink planted there must not lead us to write into its target.
  // O_NONBLOCK: a pipe planted there must not hang us.
  // 0600: flock needs only read access, so another account that could open it could hold
  // the lock and keep this user's launcher from starting.
  const int fd = ::open(lock_file.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0 && errno == ENOENT && (flags & O_CREAT) == 0) return -1;
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot open " + lock_file);
  struct stat found {};
  if (::fstat(fd, &found) != 0 || !S_ISREG(found.st_mode)) {
    ::close(fd);
    throw std::runtime_error("cannot use " + lock_file + ": not a regular file");
  }
  return fd;
}

std::optional<pid_t> read_lock_pid(int fd) {
  char text[32] = {};
  const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  if (n <= 0) return std::nullopt;
  long value = 0;
  ssize_t i = 0;
  for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > 1'000'000'000) return std::nullopt;
  }
  if (i == 0 || (i < n && text[i] != '\n') || value <= 0) return std::nullopt;
  return static_cast<pid_t>(value);
}

bool acquire_lock() {
  create_private_directories(std::filesystem::path(paths().LOCK_FILE).parent_path());
  // Close-on-exec: a browser we start must not inherit the lock and outlive us with it.
  const int fd = open_lock_file(O_RDWR | O_CREAT);
  // A lock file made wider by an earlier version, or by hand, is narrowed; one that is
  // not ours is left to its owner.
  struct stat found {};
  if (::fstat(fd, &found) == 0 && found.st_uid == ::geteuid() && (found.st_mode & 077) != 0) {
    ::fchmod(fd, found.st_mode & 0700);
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  // Emptied only once the lock is ours: a launcher that loses the race must not erase the
  // id of the one that runs.
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) != 0 ||
      ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
    throw std::system_error(errno, std::generic_category(), "cannot write " + paths().LOCK_FILE);
  }
  return true;  // fd stays open on purpose: closing it would release the lock
}

}  // namespace bv::launcher

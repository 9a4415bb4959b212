// The instance lock: flock on LOCK_FILE, held by an open descriptor until the process ends.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "launcher/launcher.hpp"
#include "launcher/paths.hpp"

namespace bv::launcher {

bool acquire_lock() {
  const std::string& lock_file = paths().LOCK_FILE;
  std::filesystem::create_directories(std::filesystem::path(lock_file).parent_path());
  // Close-on-exec: a browser we start must not inherit the lock and outlive us with it.
  const int fd = ::open(lock_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot open " + lock_file);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  return true;  // fd stays open on purpose: closing it would release the lock
}

}  // namespace bv::launcher

// The lock that keeps two read-change-saves of one configuration file from interleaving.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

#include "common/private_directories.hpp"
#include "config/atomic_file.hpp"
#include <brackenvolde/config_loader.hpp>

namespace bv::config_loader {
namespace {

// Lock files this thread holds. flock treats every open of a file on its own, so a save
// under a lock this thread already holds would wait for itself.
thread_local std::vector<std::string> held_locks;

std::string lock_path_of(const std::string& path) {
  return detail::hidden_sibling(detail::save_target(path), ".lock").string();
}

// No folder where a file can be created: no save can happen there either.
bool nothing_can_be_saved(int error) { return error == EACCES || error == EROFS || error == EPERM; }

}  // namespace

ConfigLockTimeout::ConfigLockTimeout(const std::string& lock_path)
    : std::runtime_error(lock_path + " is held by another program") {}

ConfigLockTimeout::~ConfigLockTimeout() = default;

ConfigFileLock::ConfigFileLock(const std::string& path, std::chrono::milliseconds wait)
    : lock_path_(lock_path_of(path)) {
  const std::filesystem::path folder = std::filesystem::path(lock_path_).parent_path();
  // Made as a save makes it, only its owner's; one that cannot be made fails the open below.
  try {
    if (!folder.empty()) create_private_directories(folder);
  } catch (const std::filesystem::filesystem_error&) {
  }
  // O_NOFOLLOW: a link planted at the lock's name cannot make the lock create a file elsewhere.
  // O_NONBLOCK and the file check: a pipe planted there cannot hang a save.
  fd_ = ::open(lock_path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd_ < 0) {
    if (nothing_can_be_saved(errno)) return;
    throw std::system_error(errno, std::generic_category(), "cannot lock " + lock_path_);
  }
  struct stat found {};
  if (::fstat(fd_, &found) != 0 || !S_ISREG(found.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    throw std::system_error(EINVAL, std::generic_category(), "cannot lock " + lock_path_ + ": not a regular file");
  }
  // Saves hold the lock for milliseconds, so a short poll costs little and needs no thread
  // or signal to bound the wait.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  auto pause = std::chrono::milliseconds(1);
  while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error != EWOULDBLOCK && error != EINTR) {
      ::close(fd_);
      throw std::system_error(error, std::generic_category(), "cannot lock " + lock_path_);
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      ::close(fd_);
      throw ConfigLockTimeout(lock_path_);
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
  held_locks.push_back(lock_path_);
}

ConfigFileLock::~ConfigFileLock() {
  if (fd_ < 0) return;
  held_locks.erase(std::find(held_locks.begin(), held_locks.end(), lock_path_));
  ::close(fd_);  // releases the lock
}

namespace detail {

bool lock_held_by_this_thread(const std::string& path) {
  const std::string lock_path = lock_path_of(path);
  return std::find(held_locks.begin(), held_locks.end(), lock_path) != held_locks.end();
}

}  // namespace detail
}  // namespace bv::config_loader

#include "launcher/private_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "launcher/account_trust.hpp"

namespace bv::launcher {
namespace {

// Never waits on a pipe or takes a terminal; O_NONBLOCK is dropped once the file is known
// to be a regular one.
constexpr int SAFE_OPEN = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

}  // namespace

LogOpening open_private_log(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | SAFE_OPEN, 0600);
  if (fd < 0) {
    if (errno == ELOOP) return {-1, "it is a symbolic link", true};
    if (errno == ENXIO) return {-1, "not a regular file", true};  // a socket
    return {-1, std::strerror(errno), false};
  }
  struct stat found {};
  std::string refusal;
  if (::fstat(fd, &found) != 0) {
    refusal = std::strerror(errno);
  } else if (!S_ISREG(found.st_mode)) {
    refusal = "not a regular file";
  } else if (found.st_uid != ::geteuid()) {
    refusal = another_owner_text(found);
  } else if (found.st_nlink != 1) {
    // Another name for the same file, such as a configuration file linked here.
    refusal = "it has other names (hard links)";
  } else if (const int flags = ::fcntl(fd, F_GETFL); flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    refusal = std::strerror(errno);
  }
  if (refusal.empty()) return {fd, {}, false};
  ::close(fd);
  return {-1, refusal, true};
}

std::string log_folder_refusal(const std::string& folder) {
  struct stat found {};
  if (::stat(folder.c_str(), &found) != 0) return {};
  switch (others_access(found)) {
    case OthersAccess::none: return {};
    case OthersAccess::owned_by_another: return folder + " is " + another_owner_text(found);
    case OthersAccess::others_may_write: return "other accounts may write in " + folder;
  }
  return {};
}

int create_fresh_log(const std::string& path) {
  // Exclusive: what an O_TRUNC open would have written through (a link to the
  // configuration, say) is removed first, and a name taken meanwhile fails the create.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return -1;
  return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
}

bool narrow_log_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | SAFE_OPEN);
  if (fd < 0) return false;
  struct stat found {};
  const bool narrowed = ::fstat(fd, &found) == 0 && S_ISREG(found.st_mode) && found.st_uid == ::geteuid() &&
                        (found.st_mode & 0077) != 0 && ::fchmod(fd, 0600) == 0;
  ::close(fd);
  return narrowed;
}

}  // namespace bv::launcher

#include "launcher/lock_holder.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "common/file_text.hpp"

namespace bv::launcher {
namespace {

// An fdinfo file is a few short lines, one more for each lock on the file.
constexpr std::size_t MAX_FDINFO_BYTES = 64 * 1024;

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A line of /proc/<pid>/fdinfo/<fd> such as
//   lock:	1: FLOCK  ADVISORY  WRITE 4321 fe:00:10952920 0 EOF
// describes a lock held through that descriptor; a waiter's line has "->" after the number.
bool is_exclusive_flock_of(const std::string& line, pid_t pid) {
  std::istringstream words(line);
  std::string tag, number, kind, mode, access, owner;
  words >> tag >> number >> kind >> mode >> access >> owner;
  return tag == "lock:" && kind == "FLOCK" && access == "WRITE" && owner == std::to_string(pid);
}

}  // namespace

bool holds_lock(pid_t pid, const struct stat& lock) {
  namespace fs = std::filesystem;
  const fs::path process = "/proc/" + std::to_string(pid);
  std::error_code error;
  for (fs::directory_iterator fd(process / "fd", error), end; !error && fd != end;
       fd.increment(error)) {
    struct stat open_file {};
    if (::stat(fd->path().c_str(), &open_file) != 0 || !same_file(open_file, lock)) continue;
    std::string info;
    try {
      info = read_file_text((process / "fdinfo" / fd->path().filename()).string(), MAX_FDINFO_BYTES);
    } catch (const std::runtime_error&) {
      continue;  // closed meanwhile, or not what an fdinfo file is
    }
    std::istringstream lines(info);
    for (std::string line; std::getline(lines, line);) {
      if (is_exclusive_flock_of(line, pid)) return true;
    }
  }
  return false;
}

}  // namespace bv::launcher

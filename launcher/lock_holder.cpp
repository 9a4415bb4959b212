#include "launcher/lock_holder.hpp"

#include <sys/stat.h>

#include <string>

#ifdef __APPLE__
#include <libproc.h>
#include <sys/proc_info.h>

#include <vector>
#else
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "common/file_text.hpp"
#endif

namespace bv::launcher {
namespace {

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

#ifdef __APPLE__

// libproc lists the process's open files but not its locks: having the lock file open
// while someone holds the lock is what can be checked.
// Never compiled here (no Mac): checked by hand against Apple's <libproc.h> and
// <sys/proc_info.h>. proc_pidinfo(pid, PROC_PIDLISTFDS, 0, buffer, size) returns the bytes
// it filled with proc_fdinfo {proc_fd, proc_fdtype}, or with no buffer the bytes needed;
// proc_pidfdinfo(pid, fd, PROC_PIDFDVNODEPATHINFO, ...) fills a vnode_fdinfowithpath and
// returns its size; vinfo_stat's vst_dev is 32 bits and vst_ino 64, as dev_t and ino_t.
bool holds_lock(pid_t pid, const struct stat& lock) {
  const int bytes = ::proc_pidinfo(pid, PROC_PIDLISTFDS, 0, nullptr, 0);
  if (bytes <= 0) return false;
  std::vector<proc_fdinfo> fds(static_cast<std::size_t>(bytes) / sizeof(proc_fdinfo));
  const int listed = ::proc_pidinfo(pid, PROC_PIDLISTFDS, 0, fds.data(),
                                    static_cast<int>(fds.size() * sizeof(proc_fdinfo)));
  if (listed <= 0) return false;
  fds.resize(static_cast<std::size_t>(listed) / sizeof(proc_fdinfo));
  for (const proc_fdinfo& fd : fds) {
    if (fd.proc_fdtype != PROX_FDTYPE_VNODE) continue;
    vnode_fdinfowithpath info{};
    if (::proc_pidfdinfo(pid, fd.proc_fd, PROC_PIDFDVNODEPATHINFO, &info, sizeof info) !=
        static_cast<int>(sizeof info)) {
      continue;
    }
    struct stat open_file {};
    open_file.st_dev = static_cast<dev_t>(info.pvip.vip_vi.vi_stat.vst_dev);
    open_file.st_ino = static_cast<ino_t>(info.pvip.vip_vi.vi_stat.vst_ino);
    if (same_file(open_file, lock)) return true;
  }
  return false;
}

#else

namespace {

// An fdinfo file is a few short lines, one more for each lock on the file.
constexpr std::size_t MAX_FDINFO_BYTES = 64 * 1024;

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

#endif

}  // namespace bv::launcher

#include "launcher/lock_holder.hpp"

#include <libproc.h>
#include <sys/proc_info.h>
#include <sys/stat.h>

#include <cstddef>
#include <vector>

namespace bv::launcher {

// libproc lists the process's open files but not its locks: having the lock file open
// while someone holds the lock is what can be checked.
// Never run here (no Mac), only compiled for syntax against the macOS 13.3 SDK's headers;
// checked by hand against Apple's <libproc.h> and <sys/proc_info.h>. proc_pidinfo(pid, PROC_PIDLISTFDS, 0, buffer, size) returns the bytes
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
    const vinfo_stat& open_file = info.pvip.vip_vi.vi_stat;
    if (static_cast<dev_t>(open_file.vst_dev) == lock.st_dev &&
        static_cast<ino_t>(open_file.vst_ino) == lock.st_ino) {
      return true;
    }
  }
  return false;
}

}  // namespace bv::launcher

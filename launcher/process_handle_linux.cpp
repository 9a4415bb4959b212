#include "launcher/process_handle.hpp"

#include <signal.h>
#include <sys/syscall.h>

#include <cerrno>

namespace bv::launcher {

// Through syscall(), as glibc wraps these calls only from 2.36. Where the kernel (before
// 5.3) or the headers built against lack them, the signal goes by number.
ProcessHandle::ProcessHandle(pid_t pid) : pid_(pid) {
#ifdef SYS_pidfd_open
  fd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));  // close-on-exec by design
#endif
}

int ProcessHandle::terminate() const {
#ifdef SYS_pidfd_send_signal
  if (fd_ >= 0) {
    return ::syscall(SYS_pidfd_send_signal, fd_, SIGTERM, nullptr, 0) == 0 ? 0 : errno;
  }
#endif
  return ::kill(pid_, SIGTERM) == 0 ? 0 : errno;
}

}  // namespace bv::launcher

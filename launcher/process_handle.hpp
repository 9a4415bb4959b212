// launcher/process_handle.hpp — a handle on another process, taken before it is checked:
// should it end and its number be reused meanwhile, a signal sent through the handle goes
// nowhere rather than to the newcomer. Linux has such handles (a pidfd); on macOS, and on
// a Linux too old for them, the signal goes by process number. Not thread-safe.
#pragma once

#include <sys/types.h>
#include <unistd.h>

namespace bv::launcher {

class ProcessHandle {
 public:
  explicit ProcessHandle(pid_t pid);  // process_handle_linux.cpp, _macos.cpp
  ~ProcessHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;

  // Sends SIGTERM. 0, or the errno of the failure.
  int terminate() const;

 private:
  pid_t pid_;
  int fd_ = -1;  // the pidfd, close-on-exec; -1 where there is none
};

}  // namespace bv::launcher

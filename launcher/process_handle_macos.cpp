#include "launcher/process_handle.hpp"

#include <signal.h>

#include <cerrno>

namespace bv::launcher {

// macOS has no handle that a signal can be sent through: the signal goes by number.
ProcessHandle::ProcessHandle(pid_t pid) : pid_(pid) {}

int ProcessHandle::terminate() const { return ::kill(pid_, SIGTERM) == 0 ? 0 : errno; }

}  // namespace bv::launcher

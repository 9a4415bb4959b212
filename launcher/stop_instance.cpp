// --stop: shuts down the running instance of this user. Only a process that the system
// shows holding the instance lock is ever signalled, whatever the lock file says.
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/syscall.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "launcher/console.hpp"
#include "launcher/instance_lock.hpp"
#include "launcher/launcher.hpp"
#include "launcher/lock_holder.hpp"
#include "launcher/paths.hpp"

namespace bv::launcher {
namespace {

using namespace std::chrono_literals;

constexpr auto STOP_WAIT = 10s;
constexpr auto PID_WAIT = 1s;  // a launcher writes its id just after taking the lock
constexpr auto POLL = 100ms;

// A shared lock is granted only while nobody holds the instance lock; it is given back at once.
bool lock_is_free(int fd) {
  if (::flock(fd, LOCK_SH | LOCK_NB) != 0) return false;
  ::flock(fd, LOCK_UN);
  return true;
}

std::optional<pid_t> wait_for_pid(int fd) {
  const auto deadline = std::chrono::steady_clock::now() + PID_WAIT;
  for (;;) {
    if (const auto pid = read_lock_pid(fd)) return pid;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(POLL);
  }
}

// A handle on the process itself, taken before it is checked: should it end and its
// number be reused meanwhile, the signal goes nowhere rather than to the newcomer.
class ProcessHandle {
 public:
  explicit ProcessHandle(pid_t pid) : pid_(pid) {
#if defined(__linux__) && defined(SYS_pidfd_open)
    fd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));  // close-on-exec by design
#endif
  }
  ~ProcessHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;

  // 0, or the errno of the failure.
  int terminate() const {
#if defined(__linux__) && defined(SYS_pidfd_send_signal)
    if (fd_ >= 0) {
      return ::syscall(SYS_pidfd_send_signal, fd_, SIGTERM, nullptr, 0) == 0 ? 0 : errno;
    }
#endif
    return ::kill(pid_, SIGTERM) == 0 ? 0 : errno;
  }

 private:
  pid_t pid_;
  int fd_ = -1;
};

int report_not_running() {
  print_line("⚠️ Brackenvolde is not running.");
  return 0;
}

int stop_holder(int lock_fd) {
  const std::string& lock_file = paths().LOCK_FILE;
  const std::optional<pid_t> pid = wait_for_pid(lock_fd);
  struct stat lock {};
  ::fstat(lock_fd, &lock);
  const std::optional<ProcessHandle> process =
      pid ? std::optional<ProcessHandle>(std::in_place, *pid) : std::nullopt;
  if (!pid || !holds_lock(*pid, lock)) {
    if (lock_is_free(lock_fd)) return report_not_running();  // it ended meanwhile
    const std::string named = pid ? "process " + std::to_string(*pid) : "no process";
    print_line("❌ Not stopping anything: " + lock_file + " names " + named +
               ", which does not hold the instance lock.");
    return 1;
  }
  const std::string who = "Brackenvolde (pid " + std::to_string(*pid) + ")";
  print_line("🛑 Stopping " + who + "...");
  if (const int error = process->terminate(); error != 0) {
    if (lock_is_free(lock_fd)) return report_not_running();
    print_line("❌ Cannot signal " + who + ": " + std::strerror(error));
    return 1;
  }
  const auto deadline = std::chrono::steady_clock::now() + STOP_WAIT;
  while (std::chrono::steady_clock::now() < deadline) {
    if (lock_is_free(lock_fd)) {
      print_line("✅ Brackenvolde stopped.");
      return 0;
    }
    std::this_thread::sleep_for(POLL);
  }
  print_line("❌ " + who + " did not stop within " +
             std::to_string(std::chrono::seconds(STOP_WAIT).count()) + " seconds.");
  return 1;
}

}  // namespace

int stop_running_instance() {
  const int fd = open_lock_file(O_RDONLY);
  if (fd < 0) return report_not_running();
  const int status = lock_is_free(fd) ? report_not_running() : stop_holder(fd);
  ::close(fd);
  return status;
}

}  // namespace bv::launcher

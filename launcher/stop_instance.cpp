// --stop: shuts down the running instance of this user. Only a process that the system
// shows holding the instance lock is ever signalled, whatever the lock file says.
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "launcher/console.hpp"
#include "launcher/desktop_notice.hpp"
#include "launcher/instance_lock.hpp"
#include "launcher/launcher.hpp"
#include "launcher/lock_holder.hpp"
#include "launcher/paths.hpp"
#include "launcher/process_handle.hpp"

namespace bv::launcher {
namespace {

using namespace std::chrono_literals;

constexpr auto STOP_WAIT = 10s;
constexpr auto POLL = 100ms;

// The last line of --stop, also as a notification when no terminal shows it (the menu's
// Stop action): mark, space, then what happened.
void conclude(const std::string& line) {
  print_line(line);
  const bool failed = line.starts_with("❌");
  notify_desktop(line.substr(line.find(' ') + 1), {}, failed ? Urgency::critical : Urgency::normal);
}

int report_not_running() {
  conclude("⚠️ Brackenvolde is not running.");
  return 0;
}

int stop_holder(int lock_fd) {
  const std::string& lock_file = paths().LOCK_FILE;
  const std::optional<pid_t> pid = wait_for_instance_record(lock_fd).pid;
  struct stat lock {};
  ::fstat(lock_fd, &lock);
  std::optional<ProcessHandle> process;
  if (pid) process.emplace(*pid);
  if (!pid || !holds_lock(*pid, lock)) {
    if (lock_is_free(lock_fd)) return report_not_running();  // it ended meanwhile
    const std::string named = pid ? "process " + std::to_string(*pid) : "no process";
    conclude("❌ Not stopping anything: " + lock_file + " names " + named +
               ", which does not hold the instance lock.");
    return 1;
  }
  const std::string who = "Brackenvolde (pid " + std::to_string(*pid) + ")";
  print_line("🛑 Stopping " + who + "...");
  if (const int error = process->terminate(); error != 0) {
    if (lock_is_free(lock_fd)) return report_not_running();
    conclude("❌ Cannot signal " + who + ": " + std::strerror(error));
    return 1;
  }
  const auto deadline = std::chrono::steady_clock::now() + STOP_WAIT;
  while (std::chrono::steady_clock::now() < deadline) {
    if (lock_is_free(lock_fd)) {
      conclude("✅ Brackenvolde stopped.");
      return 0;
    }
    std::this_thread::sleep_for(POLL);
  }
  conclude("❌ " + who + " did not stop within " +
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

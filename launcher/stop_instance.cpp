/*
 * Finds the process holding the instance lock, sends it SIGTERM and polls until the lock is free.
 * The lock decides what counts as stopped, not the disappearance of the process. The ways out
 * after the lookup go through conclude, which gives the closing line to both terminal and
 * notifier.
 */
#include "launcher/stop_instance.hpp"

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
  // Cuts the mark off: "✅ Brackenvolde stopped." becomes "Brackenvolde stopped."
  notify_desktop(line.substr(line.find(' ') + 1), {}, failed ? Urgency::critical : Urgency::normal);
}

int report_not_running() {
  conclude("⚠️ Brackenvolde is not running.");
  return 0;
}

}  // namespace

int stop_running_instance() {
  const LockFileView lock;
  std::optional<ProcessHandle> process;
  // The handle is taken during the lookup, not after it, so that with a pidfd a number reused
  // since cannot draw the signal.
  const LockFileView::Found found = lock.find_holder([&](pid_t pid) { process.emplace(pid); });
  const std::optional<pid_t> pid = found.record.pid;
  switch (found.holder) {
    case LockFileView::Holder::nobody: return report_not_running();
    case LockFileView::Holder::named_process: break;
    case LockFileView::Holder::someone_else:
      conclude("❌ Not stopping anything: " + paths().STATE_FILE + " names " + named_process(pid) +
               ", which does not hold the instance lock.");
      return 1;
  }
  // Only named_process gets past the switch, and the code below counts on pid and process being
  // set for it.
  const std::string who = "Brackenvolde (pid " + std::to_string(*pid) + ")";
  print_line("🛑 Stopping " + who + "...");
  if (const int error = process->terminate(); error != 0) {
    // The instance may have ended by itself before the signal; a free lock then makes this a
    // success with status 0.
    if (lock.is_free()) return report_not_running();
    conclude("❌ Cannot signal " + who + ": " + std::strerror(error));
    return 1;
  }
  const auto deadline = std::chrono::steady_clock::now() + STOP_WAIT;
  while (std::chrono::steady_clock::now() < deadline) {
    if (lock.is_free()) {
      conclude("✅ Brackenvolde stopped.");
      return 0;
    }
    std::this_thread::sleep_for(POLL);
  }
  conclude("❌ " + who + " did not stop within " +
             std::to_string(std::chrono::seconds(STOP_WAIT).count()) + " seconds.");
  return 1;
}

}  // namespace bv::launcher

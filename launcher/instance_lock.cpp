// The instance lock: flock on LOCK_FILE, held by an open descriptor until the process ends.
#include "launcher/instance_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "common/private_directories.hpp"
#include "common/private_file.hpp"
#include "config_check/server_port.hpp"
#include "launcher/console.hpp"
#include "launcher/lock_holder.hpp"
#include "launcher/paths.hpp"

namespace bv::launcher {
namespace {

using namespace std::chrono_literals;

// A record is a few short lines and one path.
constexpr std::size_t MAX_RECORD_BYTES = 8 * 1024;

int& held_lock_fd() {
  static int fd = -1;
  return fd;
}

// What this instance wrote to the state file, so that a line can be added.
std::string& state_text() {
  static std::string text;
  return text;
}

std::optional<long long> number(const std::string& text) {
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  return std::stoll(text);
}

}  // namespace

int open_lock_file(int flags) {
  const std::string& lock_file = paths().LOCK_FILE;
  // O_NOFOLLOW: a symlink planted there must not lead us to write into its target.
  // O_NONBLOCK: a pipe planted there must not hang us.
  // 0600: flock needs only read access, so another account that could open it could hold
  // the lock and keep this user's launcher from starting.
  const int fd = ::open(lock_file.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0 && errno == ENOENT && (flags & O_CREAT) == 0) return -1;
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot open " + lock_file);
  struct stat found {};
  if (::fstat(fd, &found) != 0 || !S_ISREG(found.st_mode)) {
    ::close(fd);
    throw std::runtime_error("cannot use " + lock_file + ": not a regular file");
  }
  return fd;
}

InstanceRecord read_instance_record() {
  try {
    return parse_instance_record(read_private_file(paths().STATE_FILE, MAX_RECORD_BYTES).value_or(""));
  } catch (const std::exception&) {
    return {};  // not a file we wrote: it names nothing
  }
}

InstanceRecord parse_instance_record(std::string text) {
  InstanceRecord record;
  const std::size_t whole = text.rfind('\n');
  text.resize(whole == std::string::npos ? 0 : whole + 1);
  std::istringstream lines(text);
  std::string line;
  if (std::getline(lines, line)) {
    if (const auto pid = number(line); pid && *pid > 0 && *pid <= 1'000'000'000) record.pid = static_cast<pid_t>(*pid);
  }
  while (std::getline(lines, line)) {
    const std::size_t space = line.find(' ');
    const std::string key = line.substr(0, space);
    const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
    if (key == "port") {
      if (const auto port = number(value); port && config_check::is_port_number(*port)) {
        record.port = static_cast<int>(*port);
      }
    } else if (key == "started") {
      if (const auto started = number(value)) record.started = static_cast<std::time_t>(*started);
    } else if (key == "log") {
      record.log = value;
    }
  }
  return record;
}

InstanceRecord wait_for_instance_record() {
  const auto deadline = std::chrono::steady_clock::now() + 1s;
  for (;;) {
    InstanceRecord record = read_instance_record();
    if (record.pid || std::chrono::steady_clock::now() >= deadline) return record;
    std::this_thread::sleep_for(100ms);
  }
}

bool lock_is_free(int fd) {
  if (::flock(fd, LOCK_SH | LOCK_NB) != 0) return false;
  ::flock(fd, LOCK_UN);
  return true;
}

LockFileView::LockFileView() : fd_(open_lock_file(O_RDONLY)) {}

LockFileView::~LockFileView() {
  if (fd_ >= 0) ::close(fd_);
}

bool LockFileView::is_free() const { return fd_ < 0 || lock_is_free(fd_); }

LockFileView::Found LockFileView::find_holder(const std::function<void(pid_t)>& before_check) const {
  if (is_free()) return {Holder::nobody, {}};
  InstanceRecord record = wait_for_instance_record();
  struct stat lock {};
  ::fstat(fd_, &lock);
  if (record.pid && before_check) before_check(*record.pid);
  if (record.pid && holds_lock(*record.pid, lock)) return {Holder::named_process, std::move(record)};
  if (is_free()) return {Holder::nobody, {}};  // it ended meanwhile
  return {Holder::someone_else, std::move(record)};
}

std::string named_process(const std::optional<pid_t>& pid) {
  return pid ? "process " + std::to_string(*pid) : "no process";
}

void record_log_file(const std::string& path) {
  if (held_lock_fd() < 0 || path.empty()) return;
  state_text() += "log " + path + "\n";
  // Only --status reads it: a write that fails must not end a server that runs.
  try {
    replace_private_file(paths().STATE_FILE, state_text(), false);
  } catch (const std::exception&) {
  }
}

void remove_instance_state() {
  if (held_lock_fd() >= 0) ::unlink(paths().STATE_FILE.c_str());
}

bool acquire_lock(int port) {
  create_private_directories(std::filesystem::path(paths().LOCK_FILE).parent_path());
  // Close-on-exec: a browser we start must not inherit the lock and outlive us with it.
  const int fd = open_lock_file(O_RDWR | O_CREAT);
  // A lock file made wider by an earlier version, or by hand, is narrowed; one that is
  // not ours is left to its owner.
  struct stat found {};
  if (::fstat(fd, &found) == 0 && found.st_uid == ::geteuid() && (found.st_mode & 077) != 0) {
    ::fchmod(fd, found.st_mode & 0700);
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  // Emptied only once the lock is ours (an older launcher kept its record there); the
  // state is written whole under a fresh name and renamed, so a reader sees the id with
  // the port or nothing.
  [[maybe_unused]] const int emptied = ::ftruncate(fd, 0);
  held_lock_fd() = fd;  // stays open on purpose: closing it would release the lock
  state_text() = std::to_string(::getpid()) + "\nport " + std::to_string(port) + "\nstarted " +
                 std::to_string(std::time(nullptr)) + "\n";
  set_exit_cleanup(remove_instance_state);
  try {
    replace_private_file(paths().STATE_FILE, state_text(), false);
  } catch (const std::exception& error) {
    // Only --status, --stop and a second start read it: the instance itself runs without.
    print_line(std::string("⚠️ ") + error.what() + " — --status and --stop cannot name this instance");
  }
  return true;
}

}  // namespace bv::launcher

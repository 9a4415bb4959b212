#include "launcher/log_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "launcher/console.hpp"
#include "launcher/paths.hpp"

namespace bv::launcher {
namespace {

namespace fs = std::filesystem;

struct Choice {
  std::mutex mutex;  // taken before the console's lock, never after it
  bool made = false;
  std::string path;  // empty when no log file could be opened
  std::string header;
};

Choice& choice() {
  static Choice c;
  return c;
}

// Readable too: a writer looks at the last byte to know whether the last line was cut.
int open_log(const std::string& path) {
  return ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

std::string numbered(const std::string& path, int number) {
  return path + "." + std::to_string(number);
}

struct FirstLog {
  int fd;
  std::string path;
  std::string announcement;  // the terminal's last line before the output moves
};

FirstLog open_first_log() {
  const std::string& primary = paths().LOG_FILE;
  const std::string& fallback = paths().FALLBACK_LOG_FILE;
  // The per-user folder may be the first choice already (see paths.hpp).
  const bool one_choice = primary == fallback;
  std::error_code ignored;  // a folder that cannot be made shows as the open failing
  if (one_choice) fs::create_directories(fs::path(primary).parent_path(), ignored);
  if (const int fd = open_log(primary); fd >= 0) return {fd, primary, "   Log: " + primary};
  const std::string reason = std::strerror(errno);
  if (one_choice) return {-1, "", "⚠️ No log file: cannot write " + primary + "; output stays here"};
  fs::create_directories(fs::path(fallback).parent_path(), ignored);
  if (const int fd = open_log(fallback); fd >= 0) {
    return {fd, fallback, "   Log: " + fallback + " (cannot write " + primary + ": " + reason + ")"};
  }
  return {-1, "", "⚠️ No log file: cannot write " + primary + " nor " + fallback +
                      "; output stays here"};
}

}  // namespace

bool redirect_output_to_log() {
  Choice& c = choice();
  std::lock_guard lock(c.mutex);
  if (!c.made) {
    c.made = true;
    const FirstLog first = open_first_log();
    print_line(first.announcement);
    if (first.fd < 0) return false;
    c.path = first.path;
    if (!c.header.empty()) {
      const std::string line = c.header + "\n";
      // Written before the output moves there: nothing of this start precedes it.
      [[maybe_unused]] const ssize_t written = ::write(first.fd, line.data(), line.size());
    }
    return redirect_output([&first] { return first.fd; });
  }
  if (c.path.empty()) return false;
  return redirect_output([&c] { return open_log(c.path); });
}

void set_log_header(std::string line) {
  Choice& c = choice();
  std::lock_guard lock(c.mutex);
  c.header = std::move(line);
}

std::string log_file_in_use() {
  Choice& c = choice();
  std::lock_guard lock(c.mutex);
  return c.path;
}

void rotate_log_if_full() {
  Choice& c = choice();
  std::lock_guard lock(c.mutex);
  if (c.path.empty()) return;
  // The file the output goes to, whatever its name is now.
  struct stat written {};
  if (::fstat(STDOUT_FILENO, &written) != 0 || static_cast<std::uintmax_t>(written.st_size) <= MAX_LOG_BYTES) {
    return;
  }
  // Renamed and reopened under the output lock: a line the launcher prints meanwhile waits,
  // and one the server writes goes whole to the file its descriptor names at that moment.
  // The fresh file is opened before anything is renamed: when it cannot be (no space, no
  // inode, no descriptor), nothing moves and the next check tries again.
  redirect_output([&c] {
    const std::string fresh = c.path + ".new";
    const int fd = ::open(fresh.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    for (int number = KEPT_LOG_FILES - 1; number >= 1; --number) {
      std::rename(numbered(c.path, number).c_str(), numbered(c.path, number + 1).c_str());
    }
    if (std::rename(c.path.c_str(), numbered(c.path, 1).c_str()) != 0 ||
        std::rename(fresh.c_str(), c.path.c_str()) != 0) {
      ::close(fd);
      ::unlink(fresh.c_str());
      return -1;
    }
    return fd;
  });
}

}  // namespace bv::launcher

#include "launcher/log_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <mutex>

#include "common/private_directories.hpp"
#include "launcher/console.hpp"
#include "launcher/paths.hpp"
#include "launcher/private_log.hpp"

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
int open_log(const std::string& path) { return open_private_log(path).fd; }

std::string numbered(const std::string& path, int number) {
  return path + "." + std::to_string(number);
}

struct FirstLog {
  int fd;
  std::string path;
  std::string announcement;  // the terminal's last line before the output moves
};

// The log at path, unless its folder is one other accounts may write in; the folder is
// made first when it is the per-user one (only its owner may enter it).
LogOpening open_log_in_folder(const std::string& path, bool make_folder) {
  const fs::path folder = fs::path(path).parent_path();
  if (make_folder) {
    try {
      create_private_directories(folder);
    } catch (const fs::filesystem_error&) {
      // shows as the open failing
    }
  }
  if (std::string refusal = log_folder_refusal(folder.string()); !refusal.empty()) return {-1, refusal, true};
  return open_private_log(path);
}

// How a log that was not opened is named in a line: "cannot write P", or for a refusal,
// "not using P (why)".
std::string not_opened(const std::string& path, const LogOpening& opening) {
  return opening.refused ? "not using " + path + " (" + opening.failure + ")" : "cannot write " + path;
}

FirstLog open_first_log() {
  const std::string& primary = paths().LOG_FILE;
  const std::string& fallback = paths().FALLBACK_LOG_FILE;
  // The per-user folder may be the first choice already (see paths.hpp).
  const bool one_choice = primary == fallback;
  const LogOpening first = open_log_in_folder(primary, one_choice);
  if (first.fd >= 0) return {first.fd, primary, "   Log: " + primary};
  if (one_choice) return {-1, "", "⚠️ No log file: " + not_opened(primary, first) + "; output stays here"};
  const LogOpening second = open_log_in_folder(fallback, true);
  if (second.fd >= 0) {
    const std::string why = first.refused ? "not using " : "cannot write ";
    return {second.fd, fallback, "   Log: " + fallback + " (" + why + primary + ": " + first.failure + ")"};
  }
  if (!first.refused && !second.refused) {
    return {-1, "", "⚠️ No log file: cannot write " + primary + " nor " + fallback + "; output stays here"};
  }
  return {-1, "", "⚠️ No log file: " + not_opened(primary, first) + ", " + not_opened(fallback, second) +
                      "; output stays here"};
}

// Logs an earlier version made readable by every account (0644) are narrowed, with a line
// each; the rotated ones hold alert texts as well.
void narrow_earlier_logs(const std::string& path) {
  for (int number = 0; number <= KEPT_LOG_FILES; ++number) {
    const std::string file = number == 0 ? path : numbered(path, number);
    if (narrow_log_file(file)) print_line("⚠️ " + file + " was open to other accounts: narrowed to 0600");
  }
}

}  // namespace

bool redirect_output_to_log() {
  Choice& c = choice();
  std::lock_guard lock(c.mutex);
  if (!c.made) {
    c.made = true;
    const FirstLog first = open_first_log();
    if (first.fd >= 0) narrow_earlier_logs(first.path);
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
    const int fd = create_fresh_log(fresh);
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

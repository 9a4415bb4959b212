#include "launcher/console.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace bv::launcher {
namespace {

struct Output {
  std::mutex mutex;
  bool redirected = false;
  int terminal_out = -1;  // the original stdout when it was a tty, once redirected
  int terminal_err = -1;  // the original stderr, once redirected
};

Output& output() {
  static Output o;
  return o;
}

// How many of bytes were written: fewer when the device is full or gone.
std::size_t write_all(int fd, std::string_view bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // nowhere left to report it
    written += static_cast<std::size_t>(n);
  }
  return written;
}

// The line and its newline in one write, to fd and, when echo is open, to echo as well.
// After a line was cut (a full disk), the next one starts with a line break of its own
// rather than finish the cut one. Called under the output lock.
void write_line(int fd, int echo, std::string_view line) {
  static bool after_cut_line = false;
  std::string buffer;
  buffer.reserve(line.size() + 2);
  if (after_cut_line) buffer.push_back('\n');
  buffer.append(line).push_back('\n');
  const std::size_t written = write_all(fd, buffer);
  if (written > 0) after_cut_line = written < buffer.size();  // nothing written: as before
  if (echo >= 0) write_all(echo, buffer);
}

int keep_copy(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 3); }

}  // namespace

void print_line(std::string_view line) {
  std::lock_guard lock(output().mutex);
  write_line(STDOUT_FILENO, output().terminal_out, line);
}

void print_error_line(std::string_view line) {
  std::lock_guard lock(output().mutex);
  write_line(STDERR_FILENO, -1, line);
}

void print_failure_line(std::string_view line) {
  std::lock_guard lock(output().mutex);
  write_line(STDERR_FILENO, output().terminal_err, line);
}

bool started_on_terminal() {
  std::lock_guard lock(output().mutex);
  const Output& o = output();
  return o.redirected ? o.terminal_out >= 0 : ::isatty(STDOUT_FILENO) == 1;
}

bool redirect_output(const std::function<int()>& open_next) {
  std::lock_guard lock(output().mutex);
  const int fd = open_next();
  if (fd < 0) return false;
  Output& o = output();
  if (!o.redirected) {
    o.redirected = true;
    if (::isatty(STDOUT_FILENO) == 1) o.terminal_out = keep_copy(STDOUT_FILENO);
    o.terminal_err = keep_copy(STDERR_FILENO);
  }
  std::fflush(stdout);
  std::fflush(stderr);
  ::dup2(fd, STDOUT_FILENO);
  ::dup2(fd, STDERR_FILENO);
  if (fd > STDERR_FILENO) ::close(fd);  // with stdout closed at start, the log may be fd 1
  return true;
}

void fill_closed_standard_streams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is this one, those below it being open by now. Inherited
    // on purpose: they are the standard streams of whatever the launcher starts.
    const int null = ::open("/dev/null", O_RDWR);
    if (null > STDERR_FILENO) ::close(null);
  }
}

void exit_now(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

}  // namespace bv::launcher

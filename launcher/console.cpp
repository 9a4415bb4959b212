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

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere left to report it
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// The line and its newline in one write, to fd and, when echo is open, to echo as well.
void write_line(int fd, int echo, std::string_view line) {
  std::string buffer;
  buffer.reserve(line.size() + 1);
  buffer.append(line).push_back('\n');
  write_all(fd, buffer);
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

void exit_now(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

}  // namespace bv::launcher

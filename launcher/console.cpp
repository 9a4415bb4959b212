#include "launcher/console.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "common/line_writer.hpp"

namespace bv::launcher {
namespace {

struct Output {
  std::mutex mutex;
  bool redirected = false;
  int terminal_out = -1;  // the original stdout when it was a tty, once redirected
  int terminal_err = -1;  // the original stderr, once redirected
  LineWriter lines;        // one for both streams: once redirected, both are the log
};

Output& output() {
  static Output o;
  return o;
}

int keep_copy(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 3); }

}  // namespace

void print_line(std::string_view line) {
  std::lock_guard lock(output().mutex);
  output().lines.write(STDOUT_FILENO, line, output().terminal_out);
}

void print_error_line(std::string_view line) {
  std::lock_guard lock(output().mutex);
  output().lines.write(STDERR_FILENO, line);
}

void print_failure_line(std::string_view line) {
  std::lock_guard lock(output().mutex);
  output().lines.write(STDERR_FILENO, line, output().terminal_err);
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

namespace {
std::atomic<void (*)()> exit_flush{nullptr};
std::atomic<void (*)()> exit_cleanup{nullptr};
}  // namespace

void set_exit_flush(void (*flush)()) { exit_flush = flush; }

void set_exit_cleanup(void (*cleanup)()) { exit_cleanup = cleanup; }

void exit_now(int status) {
  if (void (*flush)() = exit_flush.exchange(nullptr)) flush();
  if (void (*cleanup)() = exit_cleanup.exchange(nullptr)) cleanup();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

}  // namespace bv::launcher

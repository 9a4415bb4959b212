#include "launcher/console.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace bv::launcher {
namespace {

std::mutex& output_mutex() {
  static std::mutex m;
  return m;
}

void write_whole(int fd, std::string_view line) {
  std::string buffer;
  buffer.reserve(line.size() + 1);
  buffer.append(line).push_back('\n');
  std::lock_guard lock(output_mutex());
  const char* data = buffer.data();
  std::size_t left = buffer.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere left to report it
    data += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace

void print_line(std::string_view line) { write_whole(STDOUT_FILENO, line); }
void print_error_line(std::string_view line) { write_whole(STDERR_FILENO, line); }

bool redirect_output_to(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  {
    std::lock_guard lock(output_mutex());
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(fd, STDOUT_FILENO);
    ::dup2(fd, STDERR_FILENO);
  }
  ::close(fd);
  return true;
}

void exit_now(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

}  // namespace bv::launcher

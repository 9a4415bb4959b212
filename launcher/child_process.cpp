#include "launcher/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/socket_flags.hpp"
#include "launcher/threads.hpp"

extern char** environ;

namespace bv::launcher {

namespace {

// Starts argv[0] from PATH with its standard output on output_fd (-1: /dev/null), its other
// streams on /dev/null and default signal handling. 0 and the pid, or the errno.
int spawn(const std::vector<std::string>& argv, int output_fd, pid_t& pid) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd : {0, 1, 2}) {
    if (fd == 1 && output_fd >= 0) {
      posix_spawn_file_actions_adddup2(&actions, output_fd, fd);  // the copy is not close-on-exec
    } else {
      posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    }
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t no_signals;
  sigemptyset(&no_signals);
  sigset_t default_signals = shutdown_signal_set();
  sigaddset(&default_signals, SIGPIPE);  // ignored here, not in what we start
  posix_spawnattr_setsigmask(&attributes, &no_signals);
  posix_spawnattr_setsigdefault(&attributes, &default_signals);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> arguments = argv;
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  const int error = posix_spawnp(&pid, pointers[0], &actions, &attributes, pointers.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return error;
}

}  // namespace

int start_program(const std::vector<std::string>& argv) {
  pid_t pid = 0;
  if (const int error = spawn(argv, -1, pid); error != 0) return error;
  // Reaped off the calling thread, so no zombie stays and nobody waits for the program.
  start_detached_without_shutdown_signals([pid] {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  });
  return 0;
}

std::optional<std::string> program_output(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
  int ends[2];
  if (::pipe(ends) != 0) return std::nullopt;
  // macOS has no pipe2; a program another thread starts in between holds the write end
  // only until it ends, so the read waits at most that long, within the limit.
  if (!set_cloexec(ends[0]) || !set_cloexec(ends[1])) {
    ::close(ends[0]);
    ::close(ends[1]);
    return std::nullopt;
  }
  pid_t pid = 0;
  const int error = spawn(argv, ends[1], pid);
  ::close(ends[1]);
  if (error != 0) {
    ::close(ends[0]);
    return std::nullopt;
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const auto left = [&] {
    const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<long long>(rest.count(), 0));
  };
  constexpr std::size_t MOST = 4096;
  std::string output;
  char buffer[512];
  for (;;) {
    pollfd readable{ends[0], POLLIN, 0};
    const int ready = ::poll(&readable, 1, left());
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;  // the limit passed
    const ssize_t got = ::read(ends[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // the end of its output
    if (output.size() < MOST) output.append(buffer, std::min<std::size_t>(static_cast<std::size_t>(got), MOST - output.size()));
  }
  ::close(ends[0]);
  int status = 0;
  pid_t ended = 0;
  while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && left() > 0) ::poll(nullptr, 0, 10);
  if (ended == 0) {
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return std::nullopt;
  }
  if (ended < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return output;
}

}  // namespace bv::launcher

#include "launcher/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

#include "launcher/threads.hpp"

extern char** environ;

namespace bv::launcher {
namespace {

// macOS has no accept4: a connection the server accepts is close-on-exec only a moment
// after accept, and a program started from another thread in that moment would inherit
// it. There the child gets only the descriptors the file actions open (Apple's
// posix_spawnattr_setflags(3), POSIX_SPAWN_CLOEXEC_DEFAULT); not compiled here. Linux sets
// the flag in accept4 itself.
#ifdef __APPLE__
constexpr short SPAWN_FLAGS = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_CLOEXEC_DEFAULT;
#else
constexpr short SPAWN_FLAGS = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
#endif

}  // namespace

int start_program(const std::vector<std::string>& argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd : {0, 1, 2}) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t no_signals;
  sigemptyset(&no_signals);
  sigset_t default_signals = shutdown_signal_set();
  sigaddset(&default_signals, SIGPIPE);  // ignored here, not in what we start
  posix_spawnattr_setsigmask(&attributes, &no_signals);
  posix_spawnattr_setsigdefault(&attributes, &default_signals);
  posix_spawnattr_setflags(&attributes, SPAWN_FLAGS);

  std::vector<std::string> arguments = argv;
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, pointers[0], &actions, &attributes, pointers.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return error;
  // Reaped off the calling thread, so no zombie stays and nobody waits for the program.
  start_detached_without_shutdown_signals([pid] {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  });
  return 0;
}

}  // namespace bv::launcher

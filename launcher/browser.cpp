// Opens the setup page with the desktop's opener, without a shell and without waiting.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "launcher/console.hpp"
#include "launcher/launcher.hpp"
#include "launcher/threads.hpp"

extern char** environ;

namespace bv::launcher {
namespace {

#ifdef __APPLE__
constexpr const char* OPENER = "open";
#else
constexpr const char* OPENER = "xdg-open";
#endif

// Starts the opener with its streams on /dev/null and default signal handling; returns
// its pid, or the spawn error as a negative errno.
pid_t spawn_opener(const std::string& url) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd : {0, 1, 2}) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t no_signals;
  sigemptyset(&no_signals);
  const sigset_t default_signals = shutdown_signal_set();
  posix_spawnattr_setsigmask(&attributes, &no_signals);
  posix_spawnattr_setsigdefault(&attributes, &default_signals);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::string program = OPENER;
  std::string argument = url;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, OPENER, &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -error;
}

}  // namespace

void open_setup_wizard(int port) {
  const std::string url = "http://localhost:" + std::to_string(port) + "/setup";
  print_line("🌐 Opening browser: " + url);
  const pid_t pid = spawn_opener(url);
  if (pid < 0) {
    print_line(std::string("⚠️ Could not open browser: ") + std::strerror(-pid));
    print_line("   Please open manually: " + url);
    return;
  }
  // Reaped off the main thread, so no zombie stays and nobody waits for the browser.
  start_detached_without_shutdown_signals([pid] {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  });
}

}  // namespace bv::launcher

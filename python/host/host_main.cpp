// The Python host's entry points, as <brackenvolde/server_module.hpp> names them. The
// launcher loads this module only when the server component is a Python file; each run
// gets that file's path as argv[0], and runs it in the one interpreter of the process.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include <brackenvolde/server_module.hpp>
#include "python/host/host_module.hpp"
#include "python/host/interpreter.hpp"
#include "python/host/output_lines.hpp"

namespace {

void say(const std::string& line) {
  bv::python_host::write_output(STDERR_FILENO, "python host: " + line + "\n");
}

// Each run serves on duplicates of the launcher's sockets, its own to close: a socket
// object that closes as the run ends (a with block, its collection) leaves the launcher's
// open for the next run. Blocking, as every run finds them, whatever an earlier run set.
bool own_listening_sockets(std::vector<std::string>& arguments) {
  for (std::size_t i = 1; i + 1 < arguments.size(); ++i) {
    if (arguments[i] != "--listen-fd") continue;
    const int launchers = std::stoi(arguments[i + 1]);
    const int own = ::fcntl(launchers, F_DUPFD_CLOEXEC, 3);
    const int flags = own >= 0 ? ::fcntl(own, F_GETFL) : -1;
    if (flags < 0 || ::fcntl(own, F_SETFL, flags & ~O_NONBLOCK) != 0) {
      say("cannot take the listening socket " + arguments[i + 1] + ": " + std::strerror(errno));
      if (own >= 0) ::close(own);
      return false;
    }
    arguments[++i] = std::to_string(own);
  }
  return true;
}

}  // namespace

int brackenvolde_server_main(int argc, char** argv) {
  try {
    std::vector<std::string> arguments(argv, argv + argc);
    if (arguments.empty()) {
      say("no component to run");
      return 1;
    }
    if (!own_listening_sockets(arguments)) return 1;
    return bv::python_host::run_component(arguments);
  } catch (const std::exception& error) {
    say(error.what());
    return 1;
  }
}

int brackenvolde_server_component_takes_listen_fd(const char* component_path) {
  try {
    return bv::python_host::component_takes_listen_fd(component_path) ? 1 : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

void brackenvolde_server_set_notifier(ServerNotifyFunction notify) { bv::python_host::set_notifier(notify); }

void brackenvolde_server_flush_output() {
  try {
    bv::python_host::flush_all_output();
  } catch (const std::exception&) {
    // Out of memory as the launcher ends: what is held is lost with the process.
  }
}

// launcher/installed_version.hpp — a running launcher under a package upgrade. The upgrade
// puts new files where the launcher's were; the launcher keeps running the version it
// started with, and every server restart reuses the module it loaded (run_server), so no
// module of another version comes into it. This notices the new launcher file, says once in
// the log which version is installed now and that a new start of the launcher brings it,
// and says so again at each server restart. Main thread only; failures are silent.
#pragma once

namespace bv::launcher {

// Notes the running executable's file as it is at start.
void remember_installed_launcher();

// Once a second: when another file is at the executable's path now (an upgrade or a
// reinstall), one line says which version it is (asked of it with --version) and that this
// launcher keeps its own until it starts again. Once for each new file.
void report_replaced_launcher();

// At a server restart, once another version was found installed: one line says the server
// restarts on this launcher's version.
void report_restart_on_running_version();

}  // namespace bv::launcher

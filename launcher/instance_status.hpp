// launcher/instance_status.hpp — `brackenvolde --status`: whether this user's instance runs
// and how, for a person or a script. Reads; never signals or changes anything. Main thread
// only.
#pragma once

namespace bv::launcher {

// Prints the instance's pid, port, uptime and log, and whether the configuration file
// loads. Returns 0 when it runs, 3 when it does not, 4 when the lock is held by a process
// the state file does not name (the LSB status codes). Throws as LockFileView does when the
// lock file cannot be opened.
int report_instance_status();

}  // namespace bv::launcher

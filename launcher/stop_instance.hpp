// launcher/stop_instance.hpp — `brackenvolde --stop`: shuts down this user's running
// instance. Only a process that the system shows holding the instance lock is ever
// signalled, whatever the state file says. Main thread only.
#pragma once

namespace bv::launcher {

// Asks the instance that holds the lock to shut down (SIGTERM) and waits up to 10 seconds
// for it to go. Returns the exit status: 0 once no instance runs, 1 when it could not be
// signalled, did not go, or the lock is held by a process the state file does not name.
// Throws as LockFileView does when the lock file cannot be opened.
int stop_running_instance();

}  // namespace bv::launcher

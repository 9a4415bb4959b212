// python/host/host_module.hpp — brackenvolde_host, the module every Python component may
// import: notify(summary, body=""), the launcher's desktop notifier; and, privately, the
// standard streams and the steps of a run (host_module.py). Built into the interpreter.
#pragma once

#include <brackenvolde/server_module.hpp>

namespace bv::python_host {

// The module's name, as a component imports it.
inline constexpr const char* HOST_MODULE_NAME = "brackenvolde_host";

// Makes the module importable; before the interpreter starts.
void register_host_module();

// The launcher's notifier, which notify() calls from now on; nullptr: notify() does nothing.
// Any thread.
void set_notifier(ServerNotifyFunction notify);

}  // namespace bv::python_host

// python/host/interpreter.hpp — the process's one CPython interpreter, started on first use
// (by whichever thread comes first) and never finalized, and a component's runs in it.
// Any thread; runs overlap, each holding the GIL only while its own Python code runs, so
// one blocked in a call that releases it (a socket's accept, a sleep) holds up no other.
// Nothing thrown leaves these functions.
#pragma once

#include <string>
#include <vector>

namespace bv::python_host {

// Runs the component at arguments[0] in the calling thread as the main program, with
// arguments as sys.argv (see host_module.py for what else a run is given). Returns its
// exit status: 0 when it returns or raises SystemExit with no code or 0; SystemExit's code
// when that is another integer; 1 when that is anything else (written to standard error,
// as Python does) or when another exception escapes it (its traceback on standard error),
// or when the interpreter cannot start (said why there).
int run_component(const std::vector<std::string>& arguments);

// Whether the component at path declares that it serves on the launcher's sockets; false
// when the interpreter cannot start or the file cannot be read or parsed.
bool component_takes_listen_fd(const std::string& path);

}  // namespace bv::python_host

// launcher/server_component.hpp — which server component a run hosts, and how it is
// loaded: a native module by itself; a Python file through the Python host, a native
// module of the project's that embeds the interpreter and sits in BASE_DIR, loaded only
// then. Any thread.
#pragma once

#include <string>

namespace bv::launcher {

enum class ComponentKind { native, python };

struct ServerComponent {
  ComponentKind kind = ComponentKind::native;
  std::string path;         // the component's file: argv[0] of every run, the "Server:" line
  std::string module_path;  // what is loaded: path itself, or the Python host
  // Why it cannot run, as the launcher's "❌" line says it (without the mark); "" when it can.
  std::string problem;
};

// chosen: --server-module's path (absolute), or "" for the bundled component: in BASE_DIR
// the native module, then server_projectx_v2.py, then the same two in BASE_DIR/.. . The
// kind follows the extension: .py is Python; .so and .dylib are native. A problem: the
// file is missing ("Server script not found: PATH", naming BASE_DIR/..'s native module when
// no file of either kind is there), is of neither kind, is Python while the host is
// missing, or is refused (see trusted_file.hpp), as is a host that is.
ServerComponent find_server_component(const std::string& chosen);

// "python_host.so" (".dylib" on macOS), as the build names the Python host.
std::string python_host_file_name();

}  // namespace bv::launcher

// launcher/module_trust.hpp — the check a server module passes before it is loaded: code
// another account could have written never runs as this account. Safe from any thread.
#pragma once

#include <string>

namespace bv::launcher {

struct ModuleCheck {
  std::string load_path;  // the module's file, links resolved: what to load
  std::string refusal;    // why it is refused, or "" when it may be loaded
};

// The module at path is refused when its file (links followed, as loading follows them) is
// not a regular file, or is owned by another account, or other accounts may write it; and
// when the folder it sits in (that of path, and that of the file path's links lead to) is
// owned by another account or other accounts may write in it. Root's are fine. Whatever
// cannot be examined is refused. Never throws.
ModuleCheck check_server_module(const std::string& path);

}  // namespace bv::launcher

#include "launcher/log_folder.hpp"

#include <cstdlib>

#include "common/home_path.hpp"

namespace bv::launcher {

namespace fs = std::filesystem;

fs::path per_user_log_dir() {
  // The XDG rule: an unset, empty or relative value means the default.
  const char* state_home = std::getenv("XDG_STATE_HOME");
  if (state_home != nullptr && fs::path(state_home).is_absolute()) {
    return fs::path(state_home) / "brackenvolde";
  }
  return expand_home("~/.local/state/brackenvolde");
}

}  // namespace bv::launcher

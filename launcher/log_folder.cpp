#include "launcher/log_folder.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <string_view>

#include "common/home_path.hpp"

namespace bv::launcher {

namespace fs = std::filesystem;

fs::path per_user_log_dir() {
#ifdef __APPLE__
  return expand_home("~/Library/Logs/Brackenvolde");
#else
  // The XDG rule: an unset, empty or relative value means the default.
  const char* state_home = std::getenv("XDG_STATE_HOME");
  if (state_home != nullptr && fs::path(state_home).is_absolute()) {
    return fs::path(state_home) / "brackenvolde";
  }
  return expand_home("~/.local/state/brackenvolde");
#endif
}

bool is_package_folder(const std::string& folder, uid_t owner) {
  if (owner != 0) return false;
  for (const std::string_view prefix : {"/usr/", "/opt/"}) {
    if (folder.starts_with(prefix) && folder.size() > prefix.size()) return true;
  }
  return false;
}

bool is_package_folder(const fs::path& folder) {
  struct stat found {};
  return ::stat(folder.c_str(), &found) == 0 && is_package_folder(folder.string(), found.st_uid);
}

}  // namespace bv::launcher

/*
 * Tells a package's folder by its owner and path: the overload for a folder on disk looks up the
 * owner, then asks the text one.
 */
#include "launcher/log_folder.hpp"

#include <sys/stat.h>

#include <string_view>

namespace bv::launcher {

namespace fs = std::filesystem;

bool is_package_folder(const std::string& folder, uid_t owner) {
  if (owner != 0) return false;
  for (const std::string_view prefix : {"/usr/", "/opt/"}) {
    // "/usr/lib/x" matches, a bare "/usr/" does not.
    if (folder.starts_with(prefix) && folder.size() > prefix.size()) return true;
  }
  return false;
}

bool is_package_folder(const fs::path& folder) {
  struct stat found {};
  return ::stat(folder.c_str(), &found) == 0 && is_package_folder(folder.string(), found.st_uid);
}

}  // namespace bv::launcher

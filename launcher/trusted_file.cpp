#include "launcher/trusted_file.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace bv::launcher {
namespace {

namespace fs = std::filesystem;

std::string account_name(uid_t uid) {
  passwd entry{};
  passwd* found = nullptr;
  std::string buffer(16 * 1024, '\0');
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return found->pw_name;
  }
  return "uid " + std::to_string(uid);
}

bool ours(const struct stat& found) { return found.st_uid == ::geteuid() || found.st_uid == 0; }

// above: a folder above the file's own, which others may write into as long as they cannot
// replace what it holds (the sticky bit), or which root has opened to a group of its choice.
bool others_may_write(const struct stat& found, bool above) {
  const bool by_group = (found.st_mode & S_IWGRP) != 0 && !(above && found.st_uid == 0);
  const bool by_all = (found.st_mode & S_IWOTH) != 0 && !(above && (found.st_mode & S_ISVTX) != 0);
  return by_group || by_all;
}

// The folders that hold file, from its own up to the root.
std::string folders_refused(const fs::path& file) {
  bool own_folder = true;
  for (fs::path folder = file.parent_path();; folder = folder.parent_path()) {
    struct stat found {};
    if (::stat(folder.c_str(), &found) != 0) return folder.string() + ": " + std::strerror(errno);
    if (!ours(found)) return folder.string() + " is owned by another account (" + account_name(found.st_uid) + ")";
    if (others_may_write(found, !own_folder)) return folder.string() + " is writable by other accounts";
    if (folder == folder.root_path()) return "";
    own_folder = false;
  }
}

}  // namespace

std::string untrusted_because(const std::string& path) {
  std::error_code error;
  const fs::path given = fs::absolute(path, error).lexically_normal();
  const fs::path resolved = fs::canonical(path, error);
  if (error) return error.message();
  struct stat found {};
  if (::stat(resolved.c_str(), &found) != 0) return std::strerror(errno);
  if (!S_ISREG(found.st_mode)) return "not a regular file";
  if (!ours(found)) return "owned by another account (" + account_name(found.st_uid) + ")";
  if (others_may_write(found, false)) return "writable by other accounts";
  if (std::string refused = folders_refused(given); !refused.empty()) return refused;
  return resolved == given ? "" : folders_refused(resolved);
}

}  // namespace bv::launcher

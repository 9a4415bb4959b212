#include "launcher/module_trust.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "launcher/account_trust.hpp"

namespace bv::launcher {
namespace {

namespace fs = std::filesystem;

// Why the folder at dir lets another account put a module of its own at the path, or "".
std::string folder_refusal(const fs::path& dir) {
  struct stat found {};
  if (::stat(dir.c_str(), &found) != 0) return "cannot examine its folder " + dir.string() + ": " + std::strerror(errno);
  switch (others_access(found)) {
    case OthersAccess::none: return {};
    case OthersAccess::owned_by_another: return "its folder " + dir.string() + " is " + another_owner_text(found);
    case OthersAccess::others_may_write: return "other accounts may write in its folder " + dir.string();
  }
  return {};
}

}  // namespace

ModuleCheck check_server_module(const std::string& path) {
  std::error_code error;
  const fs::path resolved = fs::canonical(path, error);
  if (error) return {path, "cannot examine it: " + error.message()};
  struct stat found {};
  if (::stat(resolved.c_str(), &found) != 0) return {path, std::string("cannot examine it: ") + std::strerror(errno)};
  if (!S_ISREG(found.st_mode)) return {path, "not a regular file"};
  switch (others_access(found)) {
    case OthersAccess::none: break;
    case OthersAccess::owned_by_another: return {path, another_owner_text(found)};
    case OthersAccess::others_may_write: return {path, "other accounts may write it"};
  }
  // Where path names the file, and where its links lead: an account that may write either
  // folder could put its own file there between this check and the load.
  const fs::path given_folder = fs::absolute(path, error).parent_path();
  for (const fs::path& dir : {given_folder, resolved.parent_path()}) {
    if (std::string refusal = folder_refusal(dir); !refusal.empty()) return {path, std::move(refusal)};
  }
  return {resolved.string(), {}};
}

}  // namespace bv::launcher

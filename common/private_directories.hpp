// common/private_directories.hpp — folders only their owner may enter, for per-user state
// other accounts must not read or lock. Safe from any thread.
#pragma once

#include <filesystem>

namespace bv {

// Creates dir and every missing folder above it with mode 0700 (less the umask); folders
// that exist are left as they are. Throws std::filesystem::filesystem_error as
// std::filesystem::create_directories does, a path that is not a folder included.
void create_private_directories(const std::filesystem::path& dir);

}  // namespace bv

// launcher/log_folder.hpp — the per-user folder for logs, by the platform's convention, and
// the folders that never hold the log.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace bv::launcher {

// $XDG_STATE_HOME/brackenvolde or ~/.local/state/brackenvolde; ~/Library/Logs/Brackenvolde
// on macOS (log_folder_linux.cpp, _macos.cpp).
std::filesystem::path per_user_log_dir();

// True for a folder a package installed: owned by root, under /usr or /opt (the Debian
// package's /usr/lib/brackenvolde, an install under /opt or /usr/local). The log never goes
// there, whoever runs the launcher, root included: it would stay behind when the package goes.
bool is_package_folder(const std::string& folder, uid_t owner);

// The same for a folder on disk, by its owner; false when it cannot be examined.
bool is_package_folder(const std::filesystem::path& folder);

}  // namespace bv::launcher

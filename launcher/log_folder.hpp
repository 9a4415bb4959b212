// launcher/log_folder.hpp — the per-user folder for logs, by the platform's convention.
#pragma once

#include <filesystem>

namespace bv::launcher {

// $XDG_STATE_HOME/brackenvolde or ~/.local/state/brackenvolde; ~/Library/Logs/Brackenvolde
// on macOS.
std::filesystem::path per_user_log_dir();

}  // namespace bv::launcher

/*
 * Places the per-user logs under the home folder's Library, through expand_home.
 */
#include "launcher/log_folder.hpp"

#include "common/home_path.hpp"

namespace bv::launcher {

std::filesystem::path per_user_log_dir() { return expand_home("~/Library/Logs/Brackenvolde"); }

}  // namespace bv::launcher

/*
 * Works out where the launcher's files live and gives every caller the same result. compute_paths
 * starts from two roots: the executable's folder for the program's own files, the home folder for
 * configuration and state. The log can fall under either, as is_package_folder decides.
 */
#include "common/webhook_token.hpp"
#include "launcher/paths.hpp"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "common/home_path.hpp"
#include "launcher/executable_path.hpp"
#include "launcher/log_folder.hpp"
#include <brackenvolde/server_module.hpp>

namespace bv::launcher {
namespace {

namespace fs = std::filesystem;

// The packaged layout: Brackenvolde.app/Contents/{MacOS/brackenvolde, Resources/}.
bool is_bundle_dir(const fs::path& exe_dir) {
  return exe_dir.filename() == "MacOS" && exe_dir.parent_path().filename() == "Contents" &&
         fs::is_directory(exe_dir.parent_path() / "Resources");
}

Paths compute_paths() {
  // "~" would stand for "" and every file would be under /.config.
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home == '\0') {
    throw std::runtime_error("HOME is empty: set it to your home folder, where ~/.config/brackenvolde is kept");
  }
  const fs::path exe_dir = executable_path().parent_path();
  Paths p{};
  p.IS_BUNDLE = is_bundle_dir(exe_dir);
  p.APP_DIR = exe_dir.string();
  // From X.app/Contents/MacOS this gives X.app/Contents/Resources.
  p.BASE_DIR = p.IS_BUNDLE ? (exe_dir.parent_path() / "Resources").string() : p.APP_DIR;
  p.SERVER_SCRIPT = (fs::path(p.BASE_DIR) / server_module_file_name()).string();
  const fs::path config_dir = expand_home("~/.config/brackenvolde");
  p.CONFIG_DIR = config_dir.string();
  p.CONFIG_FILE = (config_dir / "config.json").string();
  p.FIRST_RUN_FILE = (config_dir / ".first_run_complete").string();
  p.RESTART_FILE = (config_dir / RESTART_MARKER_NAME).string();
  p.LOCK_FILE = (config_dir / ".launcher.lock").string();
  p.STATE_FILE = (config_dir / ".launcher.state").string();
  p.WEBHOOK_TOKEN_FILE = bv::webhook_token_path(p.CONFIG_DIR);
  p.FALLBACK_LOG_FILE = (per_user_log_dir() / "brackenvolde.log").string();
  // For a root-owned /usr/lib/brackenvolde both log paths come out equal, which open_first_log
  // takes as having a single choice.
  p.LOG_FILE = is_package_folder(exe_dir) ? p.FALLBACK_LOG_FILE : (exe_dir / "brackenvolde.log").string();
  return p;
}

}  // namespace

const Paths& paths() {
  // Threads that arrive during the first call wait for its result; a later change of HOME has no
  // effect.
  static const Paths computed = compute_paths();
  return computed;
}

std::string server_module_file_name() { return BV_SERVER_MODULE_FILE_NAME; }

}  // namespace bv::launcher

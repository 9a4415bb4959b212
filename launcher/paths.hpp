// launcher/paths.hpp — where the launcher finds the server module and keeps its files.
// Computed once, on first use, from the running executable and HOME; read-only afterwards.
#pragma once

#include <string>

namespace bv::launcher {

struct Paths {
  bool IS_BUNDLE;               // running from Brackenvolde.app/Contents/MacOS
  std::string BASE_DIR;         // resources: Contents/Resources, or the executable's folder
  std::string APP_DIR;          // the executable's folder
  std::string SERVER_SCRIPT;    // BASE_DIR/server_projectx_v2 with the module extension
  std::string CONFIG_DIR;       // ~/.config/brackenvolde
  std::string CONFIG_FILE;      // CONFIG_DIR/config.json
  std::string FIRST_RUN_FILE;   // CONFIG_DIR/.first_run_complete
  std::string RESTART_FILE;     // CONFIG_DIR/.restart_requested
  std::string LOCK_FILE;        // CONFIG_DIR/.launcher.lock, always empty
  std::string STATE_FILE;       // CONFIG_DIR/.launcher.state: what the lock holder is
  std::string WEBHOOK_TOKEN_FILE;  // CONFIG_DIR/webhook_token
  // APP_DIR/brackenvolde.log; FALLBACK_LOG_FILE when APP_DIR is a package's folder.
  std::string LOG_FILE;
  // Where the log goes when LOG_FILE cannot be written (a signed bundle, a read-only copy):
  // $XDG_STATE_HOME/brackenvolde or ~/.local/state/brackenvolde, and
  // ~/Library/Logs/Brackenvolde on macOS.
  std::string FALLBACK_LOG_FILE;
};

// Throws std::runtime_error when HOME is set but empty (the first call only: a later one
// tries again).
const Paths& paths();

// "server_projectx_v2.so" (".dylib" on macOS), as the build names the module.
std::string server_module_file_name();

}  // namespace bv::launcher

// launcher/launcher.hpp — a start of the launcher, in the order the user sees it, with the
// steps launcher.cpp holds itself (the configuration file, the webhook token); every other
// step has a header of its own. Main thread only.
#pragma once

#include <optional>
#include <string>

namespace bv::launcher {

struct Options {
  bool no_browser = false;
  std::optional<int> port;  // --port; without it, server.port of the configuration
  bool stop = false;        // --stop: ask the running instance to shut down
  bool status = false;      // --status: say whether the instance runs, and how
  bool new_webhook_token = false;  // --new-webhook-token: replace the tunnel address's secret
  // --server-module: a module built against <brackenvolde/server_module.hpp> elsewhere,
  // hosted in place of the bundled one; empty: the bundled one.
  std::string server_module;
};

// Writes the default configuration when the file is missing; true when it did.
bool ensure_config();

// Makes the webhook token when there is none; a line says why when it cannot be made, and
// the launcher goes on (the webhook then has no tunnel address).
void ensure_webhook_token();

// --new-webhook-token: replaces the token and prints the new tunnel path. Returns the exit
// status. Throws std::system_error when it cannot be written.
int replace_webhook_token();

// A start of the launcher with options, from the banner to the end of supervision; returns
// the exit status. A shutdown signal during supervision ends the process from within (see
// shutdown.hpp).
int run(const Options& options);

}  // namespace bv::launcher

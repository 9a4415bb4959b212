// server/run_configuration.hpp — the configuration as a run loads it at its start: whether it
// loaded (else why, in check's words), check's warnings of the file, and the port to serve
// on; and the accounts of the configuration the process holds now, as the dashboard shows
// them. Loading writes lines to standard error; the rest never prints.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "server/pages.hpp"

namespace bv::server {

struct RunConfiguration {
  std::optional<std::string> error;   // set when it failed to load
  std::vector<std::string> warnings;  // check's warnings of the file as the run loaded it
  int port = 0;  // set by load_run_configuration
};

// Loads config_path as the process's current configuration (init_config). port_option is
// the launcher's --port, which wins; without it, server.port, or the default port with a line
// when that is not a port number.
RunConfiguration load_run_configuration(const std::string& config_path, std::optional<int> port_option);

// The accounts of the current configuration by role and its test-mode settings, or why the
// role accessors cannot read them (accounts that are not a list while ProjectX is off).
// Only after a load that succeeded.
DashboardAccounts read_dashboard_accounts();

// The file's bytes, at most MAX_CONFIG_FILE_BYTES, or "" when it cannot be read.
std::string read_file_or_empty(const std::string& path);

}  // namespace bv::server

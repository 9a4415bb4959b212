#include "server/run_configuration.hpp"

#include <unistd.h>

#include <exception>

#include <brackenvolde/config_loader.hpp>
#include "common/file_text.hpp"
#include "config_check/config_diagnosis.hpp"
#include "config_check/server_port.hpp"
#include "server/log_line.hpp"

namespace bv::server {

namespace cfg = bv::config_loader;

RunConfiguration load_run_configuration(const std::string& config_path, std::optional<int> port_option) {
  RunConfiguration loaded;
  cfg::ConfigNodePtr config;
  // What check finds in the file this run loads, for the dashboard: warnings are what loads
  // yet may trade the wrong way, such as an account flag that is the text "false".
  const config_check::ConfigDiagnosis diagnosis = config_check::diagnose_config_file(config_path);
  loaded.warnings = diagnosis.warnings;
  try {
    config = cfg::init_config(config_path);
  } catch (const std::exception& error) {
    // In check's words: a syntax error as PATH:LINE:COLUMN, the validation message as it is.
    const std::string& checked = diagnosis.error;
    loaded.error = checked.empty() ? error.what() : checked;
    write_line(STDERR_FILENO, "⚠️ Configuration failed to load: " + *loaded.error);
  }
  // The launcher names the port; server.port matters only without it.
  if (port_option) {
    loaded.port = *port_option;
    return loaded;
  }
  // The checks let null through, and a boolean or a fraction is a number to them.
  const std::optional<int> configured = config ? config_check::configured_port(config->_data()) : std::nullopt;
  loaded.port = configured.value_or(config_check::default_port());
  if (config && !configured) {
    write_line(STDERR_FILENO, "⚠️ server.port is not a port number; serving on " + std::to_string(loaded.port));
  }
  return loaded;
}

DashboardAccounts read_dashboard_accounts() {
  DashboardAccounts accounts;
  try {
    const cfg::ConfigMember& listed = cfg::current_config()->path("brokers.projectx.accounts");
    if (listed.is_list()) {
      for (const cfg::ConfigMember& account : listed.list()) {
        accounts.listed.push_back(account.is_node() ? account.node_ptr() : nullptr);
      }
    }
    accounts.enabled = cfg::get_accounts();
    accounts.leader = cfg::get_leader_account();
    accounts.routing = cfg::get_order_routing_accounts();
    accounts.test_mode = cfg::is_test_mode();
    accounts.test_account_id = cfg::get_test_account_id();
  } catch (const std::exception& error) {
    accounts.error = error.what();
  }
  return accounts;
}

std::string read_file_or_empty(const std::string& path) {
  try {
    return read_file_text(path, cfg::MAX_CONFIG_FILE_BYTES);
  } catch (const std::runtime_error&) {
    return {};
  }
}

}  // namespace bv::server

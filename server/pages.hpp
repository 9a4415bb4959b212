// server/pages.hpp — the setup and dashboard pages, rendered as complete HTML documents.
// Pure functions over what the caller read and hands them, the time included; every
// inserted text is HTML-escaped.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <brackenvolde/config_loader.hpp>
#include <brackenvolde/json_value.hpp>
#include "config_check/config_diagnosis.hpp"

namespace bv::server {

std::string html_escape(std::string_view text);
// The time now in UTC, "2026-05-27T14:30:00Z", as the dashboard shows times.
std::string utc_now_text();
// html_escape(text) appended to out.
void append_escaped(std::string& out, std::string_view text);

// The setup_wizard.html template with its {{config_path}}, {{config_text}},
// {{config_status}} and {{port}} marks filled in. The status is what check finds in the file
// now (its error in compiler form, its warnings) and, where they differ, whether this run
// loaded the configuration at its start (run_loaded); port is the one this run serves on.
std::string render_setup_page(std::string_view page_template, std::string_view config_text,
                              const config_check::ConfigDiagnosis& diagnosis, bool run_loaded,
                              int port);

// The accounts of a configuration, as the dashboard lists them.
struct DashboardAccounts {
  // brokers.projectx.accounts in order, null for an entry that is not an object; empty
  // when it is not a list. A warning that names an index marks that account.
  std::vector<config_loader::ConfigNodePtr> listed;
  std::vector<config_loader::ConfigNodePtr> enabled;
  config_loader::ConfigNodePtr leader;  // null when no account is enabled
  std::vector<config_loader::ConfigNodePtr> routing;
  JsonValue test_mode;
  JsonValue test_account_id;
  // Set when the role accessors could not read them: shown instead, as an error.
  std::optional<std::string> error;
};

// What the dashboard shows of one run.
struct DashboardState {
  std::optional<std::string> config_error;  // the configuration failed to load
  // check's warnings of the configuration file as the run loaded it, without "warning: ".
  std::vector<std::string> warnings;
  std::optional<std::string> tunnel_path;  // shown in the status when set
  // Oldest first: received, timestamp, source, text, direction_rule, also_matched, hints.
  std::deque<JsonValue> recent_alerts;
  // Oldest first: time, path, status, reason.
  std::deque<JsonValue> refused_alerts;
  DashboardAccounts accounts;  // not shown when config_error is set
  std::string shown_at;        // when the page is made, as utc_now_text gives it
};

// How often the dashboard reloads itself, in seconds.
inline constexpr int DASHBOARD_REFRESH_SECONDS = 5;

// A banner with every warning, numbered; the server's status (whether the configuration
// loads, the warning count, the tunnel path, when it was shown); the accounts by role and
// the test-mode settings, or the configuration's error, each account that a warning names
// marked with that warning's number; the recent alerts newest first, with the time each
// arrived beside its own, and their hints and "also matched" as flags (text in `backticks`
// shown as code); the alerts refused lately, newest first.
std::string render_dashboard_page(const DashboardState& state);

// The indexes in brokers.projectx.accounts that a warning names, as
// "brokers.projectx.accounts[2]" or "brokers.projectx.accounts.2".
std::vector<std::size_t> accounts_named(std::string_view warning);

}  // namespace bv::server

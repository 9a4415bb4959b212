// server/pages.hpp — the setup and dashboard pages, rendered as complete HTML documents.
// Pure functions over what the caller read; every inserted text is HTML-escaped.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include <brackenvolde/json_value.hpp>
#include "config_check/config_diagnosis.hpp"

namespace bv::server {

std::string html_escape(std::string_view text);
// html_escape(text) appended to out.
void append_escaped(std::string& out, std::string_view text);

// The setup_wizard.html template with its {{config_path}}, {{config_text}},
// {{config_status}} and {{port}} marks filled in. The status is what check finds in the file
// now (its error in compiler form, its warnings) and, where they differ, whether this run
// loaded the configuration at its start (run_loaded); port is the one this run serves on.
std::string render_setup_page(std::string_view page_template, std::string_view config_text,
                              const config_tool::ConfigDiagnosis& diagnosis, bool run_loaded,
                              int port);

// Accounts by role and the test-mode settings from the current configuration, or the
// configuration's error; the recent alerts (oldest first: timestamp, source, text,
// direction_rule, hints), shown newest first with their hints as flags; and the alerts
// refused lately (oldest first: time, path, status, reason), shown newest first.
std::string render_dashboard_page(const std::optional<std::string>& config_error,
                                  const std::deque<JsonValue>& recent_alerts,
                                  const std::deque<JsonValue>& refused_alerts);

}  // namespace bv::server

// server/pages.hpp — the setup and dashboard pages, rendered as complete HTML documents.
// Pure functions over what the caller read; every inserted text is HTML-escaped.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "common/json_value.hpp"

namespace bv::server {

std::string html_escape(std::string_view text);

// The setup_wizard.html template with its {{config_path}}, {{config_text}} and
// {{config_status}} marks filled in.
std::string render_setup_page(std::string_view page_template, std::string_view config_path,
                              std::string_view config_text,
                              const std::optional<std::string>& config_error);

// Accounts by role and the test-mode settings from the current configuration, or the
// configuration's error, and the recent alerts (newest first: timestamp, source, text,
// direction_rule).
std::string render_dashboard_page(const std::optional<std::string>& config_error,
                                  const std::deque<JsonValue>& recent_alerts);

}  // namespace bv::server

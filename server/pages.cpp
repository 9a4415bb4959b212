#include "server/pages.hpp"

#include <exception>
#include <string>
#include <vector>

#include "common/json_text.hpp"
#include <brackenvolde/config_loader.hpp>

namespace bv::server {
namespace {

namespace cfg = bv::config_loader;

struct Mark {
  std::string_view name;  // "{{config_text}}"
  std::string value;
};

// One pass over the template: an inserted value is never searched for marks, so a value
// that holds a mark neither repeats itself nor makes the page grow past its own size.
std::string fill_marks(std::string_view page_template, const std::vector<Mark>& marks) {
  std::string page;
  page.reserve(page_template.size());
  std::size_t at = 0;
  for (auto open = page_template.find("{{"); open != std::string_view::npos;
       open = page_template.find("{{", at)) {
    page.append(page_template.substr(at, open - at));
    at = open;
    const Mark* found = nullptr;
    for (const Mark& mark : marks) {
      if (page_template.substr(open).starts_with(mark.name)) found = &mark;
    }
    if (found == nullptr) {
      page.append("{{");
      at += 2;
      continue;
    }
    page.append(found->value);
    at += found->name.size();
  }
  page.append(page_template.substr(at));
  return page;
}

std::string error_block(std::string_view lead, std::string_view error) {
  return "<p class=\"error\">" + std::string(lead) + "</p>\n<pre class=\"error\">" + html_escape(error) + "</pre>";
}

std::string account_label(const cfg::ConfigNode& account) {
  const std::string name = value_text(account.get("name"));
  const std::string id = value_text(account.get("id"));
  return html_escape(name) + " <small>(" + html_escape(id) + ")</small>";
}

std::string account_list(const std::vector<cfg::ConfigNodePtr>& accounts) {
  if (accounts.empty()) return "<p class=\"none\">none</p>\n";
  std::string html = "<ul>\n";
  for (const auto& account : accounts) html += "<li>" + account_label(*account) + "</li>\n";
  return html + "</ul>\n";
}

std::string accounts_section() {
  std::string html = "<h2>Accounts</h2>\n<h3>Enabled</h3>\n" + account_list(cfg::get_accounts());
  const cfg::ConfigNodePtr leader = cfg::get_leader_account();
  html += "<h3>Leader</h3>\n";
  html += leader ? "<p>" + account_label(*leader) + "</p>\n" : "<p class=\"none\">none</p>\n";
  html += "<h3>Order routing</h3>\n" + account_list(cfg::get_order_routing_accounts());
  html += "<h2>Test mode</h2>\n<p>test_mode: <code>" + html_escape(value_text(cfg::is_test_mode())) +
          "</code>, practice_account_id: <code>" +
          html_escape(value_text(cfg::get_test_account_id())) + "</code></p>\n";
  return html;
}

// The direction rule that decided the alert ('buy: "long"'), or a dash for the mappings
// that read no direction.
std::string direction_rule_cell(const JsonValue& alert) {
  const std::string rule = alert.value("direction_rule", std::string());
  return rule.empty() ? "\u2014" : html_escape(rule);
}

// The explanation's hints for a payload that looks copied from an alert template: keys the
// mapping does not read, placeholders sent unfilled. What the alert was meant to say may be
// lost, so it is flagged where the trader looks.
std::string flags_cell(const JsonValue& alert) {
  const auto hints = alert.find("hints");
  if (hints == alert.end() || !hints->is_array() || hints->empty()) return "\u2014";
  std::string html = "<ul class=\"flag\">";
  for (const JsonValue& hint : *hints) html += "<li>\u26a0\ufe0f " + html_escape(value_text(hint)) + "</li>";
  return html + "</ul>";
}

// Appended to the page in place: a page is written once, into one buffer.
void append_alerts_section(std::string& html, const std::deque<JsonValue>& recent_alerts) {
  html += "<h2>Recent alerts</h2>\n";
  if (recent_alerts.empty()) {
    html += "<p class=\"none\">none yet</p>\n";
    return;
  }
  html += "<table>\n<tr><th>Time</th><th>Source</th><th>Alert</th><th>Direction rule</th><th>Flags</th></tr>\n";
  for (auto it = recent_alerts.rbegin(); it != recent_alerts.rend(); ++it) {
    const char* opening = "<tr><td>";
    for (const char* key : {"timestamp", "source", "text"}) {
      html += opening;
      append_escaped(html, value_text(it->value(key, JsonValue())));
      opening = "</td><td>";
    }
    html += "</td><td>";
    html += direction_rule_cell(*it);
    html += "</td><td>";
    html += flags_cell(*it);
    html += "</td></tr>\n";
  }
  html += "</table>\n";
}

std::string refused_section(const std::deque<JsonValue>& refused_alerts) {
  std::string html = "<h2>Refused alerts</h2>\n";
  if (refused_alerts.empty()) return html + "<p class=\"none\">none</p>\n";
  html += "<table>\n<tr><th>Time</th><th>Path</th><th>Status</th><th>Reason</th></tr>\n";
  for (auto it = refused_alerts.rbegin(); it != refused_alerts.rend(); ++it) {
    html += "<tr><td>" + html_escape(value_text(it->value("time", JsonValue()))) + "</td><td>" +
            html_escape(value_text(it->value("path", JsonValue()))) + "</td><td>" +
            html_escape(value_text(it->value("status", JsonValue()))) + "</td><td>" +
            html_escape(value_text(it->value("reason", JsonValue()))) + "</td></tr>\n";
  }
  return html + "</table>\n";
}

std::string warnings_block(const std::vector<std::string>& warnings) {
  if (warnings.empty()) return "";
  std::string html = "\n<p class=\"warning\"><code>brackenvolde-config check</code> warns:</p>\n<ul class=\"warning\">\n";
  for (const std::string& warning : warnings) html += "<li>" + html_escape(warning) + "</li>\n";
  return html + "</ul>";
}

// The file as check finds it now, and what that means for this run, which loaded the
// configuration once, at its start.
std::string setup_status(const config_tool::ConfigDiagnosis& diagnosis, bool run_loaded, int port) {
  const std::string restart = "<code>curl -X POST http://localhost:" + std::to_string(port) + "/restart</code>";
  std::string html;
  if (!diagnosis.loads()) {
    html = error_block(run_loaded ? "The file no longer loads. The server keeps the configuration it started with; "
                                    "after a restart it would refuse alerts until the file is fixed:"
                                  : "The configuration failed to load, so the server refuses alerts until the "
                                    "file is fixed and the server restarted:",
                       diagnosis.error);
  } else if (!run_loaded) {
    html = "<p class=\"error\">The file loads now, but the server started before it was fixed and refuses "
           "alerts: restart it with " + restart + ".</p>";
  } else if (diagnosis.warnings.empty()) {
    html = "<p class=\"ok\">The configuration loaded without problems.</p>";
  } else {
    html = "<p class=\"ok\">The configuration loaded.</p>";
  }
  return html + warnings_block(diagnosis.warnings);
}

}  // namespace

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped(out, text);
  return out;
}

void append_escaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
}

std::string render_setup_page(std::string_view page_template, std::string_view config_text,
                              const config_tool::ConfigDiagnosis& diagnosis, bool run_loaded,
                              int port) {
  return fill_marks(page_template, {{"{{config_status}}", setup_status(diagnosis, run_loaded, port)},
                                    {"{{config_path}}", html_escape(diagnosis.path)},
                                    {"{{config_text}}", html_escape(config_text)},
                                    {"{{port}}", std::to_string(port)}});
}

std::string render_dashboard_page(const std::optional<std::string>& config_error,
                                  const std::deque<JsonValue>& recent_alerts,
                                  const std::deque<JsonValue>& refused_alerts) {
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>Brackenvolde — Dashboard</title>\n</head>\n<body>\n<h1>Brackenvolde dashboard</h1>\n";
  const std::string fix_it = "The configuration failed to load; fix it and restart:";
  if (config_error) {
    html += error_block(fix_it, *config_error) + "\n";
  } else {
    // A file that loads can still hold a value the role accessors cannot read (accounts
    // that are not a list while ProjectX is off): shown like a file that fails to load.
    try {
      html += accounts_section();
    } catch (const std::exception& error) {
      html += error_block("The configuration's accounts cannot be read; fix it and restart:", error.what()) + "\n";
    }
  }
  append_alerts_section(html, recent_alerts);
  html += refused_section(refused_alerts);
  return html + "<p><a href=\"/setup\">Setup</a></p>\n</body>\n</html>\n";
}

}  // namespace bv::server

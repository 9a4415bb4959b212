/*
 * Builds the setup and dashboard pages as strings of HTML. The setup page is a template whose
 * marks are replaced, while the dashboard is put together section by section from one
 * DashboardState. Text is escaped at the point where it is inserted, so helpers that return HTML
 * take raw text and their results must not be escaped again. Warning numbers tie two sections
 * together: the banner gives each warning an anchor by its position, and the accounts link to
 * those anchors by the same position.
 */
#include "server/pages.hpp"

#include <algorithm>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "common/json_text.hpp"
#include <brackenvolde/config_loader.hpp>

namespace bv::server {
namespace {

namespace cfg = bv::config_loader;

// The value goes into the page as it stands, so text must be HTML-escaped before it is put here.
struct Mark {
  std::string_view name;  // "{{config_text}}"
  std::string value;
};

// One pass over the template: an inserted value is never searched for marks, so a value
// that holds a mark neither repeats itself nor makes the page grow past its own size.
std::string fill_marks(std::string_view page_template, const std::vector<Mark>& marks) {
  std::string page;
  page.reserve(page_template.size());
  // Everything before at has been dealt with: copied to the page, or replaced if it was a mark.
  std::size_t at = 0;
  for (auto open = page_template.find("{{"); open != std::string_view::npos;
       open = page_template.find("{{", at)) {
    page.append(page_template.substr(at, open - at));
    at = open;
    const Mark* found = nullptr;
    // The names passed in carry their closing braces, so none is a prefix of another and at most
    // one matches.
    for (const Mark& mark : marks) {
      if (page_template.substr(open).starts_with(mark.name)) found = &mark;
    }
    if (found == nullptr) {
      // An unknown mark stays in the page as written. Stepping past both braces is what moves the
      // search on; otherwise find would return the same position forever.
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

// Only error is escaped. The lead is inserted as HTML, so it must be fixed text and not come from
// a file or a request.
std::string error_block(std::string_view lead, std::string_view error) {
  return "<p class=\"error\">" + std::string(lead) + "</p>\n<pre class=\"error\">" + html_escape(error) + "</pre>";
}

std::string account_label(const cfg::ConfigNode& account) {
  const std::string name = value_text(account.get("name"));
  const std::string id = value_text(account.get("id"));
  return html_escape(name) + " <small>(" + html_escape(id) + ")</small>";
}

// For each listed account that a warning names, the numbers of those warnings (from 1, as
// the banner numbers them). Keyed by node: the role lists hold the very nodes of the list.
using AccountMarks = std::map<const cfg::ConfigNode*, std::vector<std::size_t>>;

AccountMarks account_marks(const std::vector<cfg::ConfigNodePtr>& listed, const std::vector<std::string>& warnings) {
  // Warnings are visited in order and accounts_named gives an index once per warning, so the
  // numbers of an account ascend without repeats.
  AccountMarks marks;
  for (std::size_t w = 0; w < warnings.size(); ++w) {
    for (const std::size_t i : accounts_named(warnings[w])) {
      // A warning can name an index beyond the list or an entry that is null; neither has an
      // account to mark.
      if (i < listed.size() && listed[i]) marks[listed[i].get()].push_back(w + 1);
    }
  }
  return marks;
}

std::string account_item(const cfg::ConfigNode& account, const AccountMarks& marks) {
  std::string html = account_label(account);
  // The lookup is by address, so account must refer to the listed node itself; a copy would show
  // no marks.
  const auto marked = marks.find(&account);
  if (marked == marks.end()) return html;
  html += " <span class=\"warned\">\u26a0\ufe0f see warning";
  html += marked->second.size() > 1 ? "s" : "";
  // Warnings 1 and 3 give "see warnings 1, 3", where each number links to the banner entry with
  // that id.
  for (std::size_t k = 0; k < marked->second.size(); ++k) {
    const std::string number = std::to_string(marked->second[k]);
    html += std::string(k == 0 ? " " : ", ") + "<a href=\"#warning-" + number + "\">" + number + "</a>";
  }
  return html + "</span>";
}

std::string account_list(const std::vector<cfg::ConfigNodePtr>& accounts, const AccountMarks& marks) {
  if (accounts.empty()) return "<p class=\"none\">none</p>\n";
  std::string html = "<ul>\n";
  // Each entry is dereferenced, so these lists must hold no null, unlike the listed accounts.
  for (const auto& account : accounts) html += "<li>" + account_item(*account, marks) + "</li>\n";
  return html + "</ul>\n";
}

std::string accounts_section(const DashboardAccounts& accounts, const std::vector<std::string>& warnings) {
  // The marks are worked out once from the full list and shared by all roles, so an account that
  // is both enabled and leader shows the same numbers in both places.
  const AccountMarks marks = account_marks(accounts.listed, warnings);
  std::string html = "<h2>Accounts</h2>\n<h3>Enabled</h3>\n" + account_list(accounts.enabled, marks);
  html += "<h3>Leader</h3>\n";
  html += accounts.leader ? "<p>" + account_item(*accounts.leader, marks) + "</p>\n" : "<p class=\"none\">none</p>\n";
  html += "<h3>Order routing</h3>\n" + account_list(accounts.routing, marks);
  html += "<h2>Test mode</h2>\n<p>test_mode: <code>" + html_escape(value_text(accounts.test_mode)) +
          "</code>, practice_account_id: <code>" + html_escape(value_text(accounts.test_account_id)) +
          "</code></p>\n";
  return html;
}

// Escaped text with each `quoted` stretch shown as code, as the hints write key names; a
// lone backtick stays as it is.
void append_with_code(std::string& html, std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t open = text.find('`', at);
    // When there is no opening backtick, close becomes npos as well, so the one test below covers
    // both a missing and an unpaired backtick.
    const std::size_t close = open == std::string_view::npos ? open : text.find('`', open + 1);
    if (close == std::string_view::npos) {
      append_escaped(html, text.substr(at));
      return;
    }
    // The three pieces are escaped separately so that the code tags between them stay markup: "use
    // `qty` now" becomes "use <code>qty</code> now".
    append_escaped(html, text.substr(at, open - at));
    html += "<code>";
    append_escaped(html, text.substr(open + 1, close - open - 1));
    html += "</code>";
    at = close + 1;
  }
}

// The direction rule that decided the alert ('buy: "long"'), or a dash for the mappings
// that read no direction.
std::string direction_rule_cell(const JsonValue& alert) {
  const std::string rule = alert.value("direction_rule", std::string());
  return rule.empty() ? "\u2014" : html_escape(rule);
}

// Flags for an alert the bot may not read as meant: words of more than one direction table,
// and the explanation's hints for a payload that looks copied from an alert template (keys
// the mapping does not read, placeholders sent unfilled).
std::string flags_cell(const JsonValue& alert) {
  std::vector<std::string> flags;
  const std::string also_matched = alert.value("also_matched", std::string());
  if (!also_matched.empty()) flags.push_back(also_matched);
  const auto hints = alert.find("hints");
  // Hints that are absent or not an array add no flags. The direction words, when present, come
  // before the hints.
  if (hints != alert.end() && hints->is_array()) {
    for (const JsonValue& hint : *hints) flags.push_back(value_text(hint));
  }
  if (flags.empty()) return "\u2014";
  std::string html = "<ul class=\"flag\">";
  for (const std::string& flag : flags) {
    html += "<li>\u26a0\ufe0f ";
    // Flags can quote key names from the payload, so they are escaped here, with only the backtick
    // pairs turned into markup.
    append_with_code(html, flag);
    html += "</li>";
  }
  return html + "</ul>";
}

// Appended to the page in place: a page is written once, into one buffer.
void append_alerts_section(std::string& html, const std::deque<JsonValue>& recent_alerts) {
  html += "<h2>Recent alerts</h2>\n";
  if (recent_alerts.empty()) {
    html += "<p class=\"none\">none yet</p>\n";
    return;
  }
  html += "<table>\n<tr><th>Received</th><th>Alert time</th><th>Source</th><th>Alert</th><th>Direction rule</th>"
          "<th>Flags</th></tr>\n";
  // The deque is oldest first, so walking it backwards puts the newest alert at the top.
  for (auto it = recent_alerts.rbegin(); it != recent_alerts.rend(); ++it) {
    // The first cell opens the row and each later one closes the cell before it, so the loop ends
    // with the fourth cell still open.
    const char* opening = "<tr><td>";
    for (const char* key : {"received", "timestamp", "source", "text"}) {
      html += opening;
      append_escaped(html, value_text(it->value(key, JsonValue())));
      opening = "</td><td>";
    }
    html += "</td><td>";
    // This helper and the next return finished HTML; escaping them again would show their entities
    // and tags as text.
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
  // Walked backwards for the same reason as the recent alerts: the newest entry is at the end of
  // the deque.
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
  // The leading line break separates the block from the status paragraph it is appended to. The
  // list is unnumbered because nothing on the setup page links to a warning.
  std::string html = "\n<p class=\"warning\"><code>brackenvolde-config check</code> warns:</p>\n<ul class=\"warning\">\n";
  for (const std::string& warning : warnings) html += "<li>" + html_escape(warning) + "</li>\n";
  return html + "</ul>";
}

// At the top of the dashboard: what loads but may trade the wrong way is not to be missed.
std::string warnings_banner(const std::vector<std::string>& warnings) {
  if (warnings.empty()) return "";
  const std::string count = std::to_string(warnings.size());
  std::string html = "<div class=\"banner warning\">\n<p>\u26a0\ufe0f The running configuration has " + count +
                     (warnings.size() == 1 ? " warning" : " warnings") +
                     " (<code>brackenvolde-config check</code>); fix the file and restart:</p>\n<ol>\n";
  for (std::size_t w = 0; w < warnings.size(); ++w) {
    // The ids count from 1, as account_marks does and as the ordered list numbers its items, so
    // the number a reader sees, the anchor and the links agree.
    html += "<li id=\"warning-" + std::to_string(w + 1) + "\">" + html_escape(warnings[w]) + "</li>\n";
  }
  return html + "</ol>\n</div>\n";
}

std::string status_section(const DashboardState& state) {
  std::string html = "<h2>Server</h2>\n<ul class=\"status\">\n<li>Configuration: ";
  // Only the fact of a failure is told here; the error text itself is shown further down by
  // render_dashboard_page.
  html += state.config_error ? "<span class=\"error\">failed to load; alerts are refused</span>" : "loads";
  html += "</li>\n<li>Warnings: " + std::to_string(state.warnings.size()) + "</li>\n";
  if (state.tunnel_path) html += "<li>Tunnel path: <code>" + html_escape(*state.tunnel_path) + "</code></li>\n";
  html += "<li>Shown at " + html_escape(state.shown_at) + ", refreshed every " + std::to_string(DASHBOARD_REFRESH_SECONDS) +
          " s</li>\n</ul>\n";
  return html;
}

// The file as check finds it now, and what that means for this run, which loaded the
// configuration once, at its start.
std::string setup_status(const config_check::ConfigDiagnosis& diagnosis, bool run_loaded, int port) {
  const std::string restart = "<code>curl -X POST http://localhost:" + std::to_string(port) + "/restart</code>";
  std::string html;
  // Two facts are combined: diagnosis describes the file now, run_loaded what happened at the
  // start. A file that fails now gets its error with a lead chosen by run_loaded. A file that
  // loads now but did not at the start needs only a restart. If it loaded both times, the wording
  // depends on whether there are warnings.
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
  // Warnings follow whichever status was chosen; with none, the block is empty and adds nothing.
  return html + warnings_block(diagnosis.warnings);
}

}  // namespace

std::string utc_now_text() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  // The pattern has the length of the result, 20 characters, and sizeof counts its terminating
  // null too, so strftime has just enough room.
  char text[sizeof "YYYY-MM-DDTHH:MM:SSZ"];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

std::string html_escape(std::string_view text) {
  std::string out;
  // The size of the input is only a lower bound, since entities are longer than the characters
  // they replace; the string grows when needed.
  out.reserve(text.size());
  append_escaped(out, text);
  return out;
}

// Works byte by byte, which keeps UTF-8 whole because the five characters are ASCII and never
// occur inside a longer sequence. Quotes are covered too, so the result also fits in a quoted
// attribute. Escaping twice is not harmless: "&lt;" would become "&amp;lt;".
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
                              const config_check::ConfigDiagnosis& diagnosis, bool run_loaded,
                              int port) {
  // The status is already HTML and goes in unchanged, while the path and the configuration text
  // are raw and are escaped here.
  return fill_marks(page_template, {{"{{config_status}}", setup_status(diagnosis, run_loaded, port)},
                                    {"{{config_path}}", html_escape(diagnosis.path)},
                                    {"{{config_text}}", html_escape(config_text)},
                                    {"{{port}}", std::to_string(port)}});
}

std::vector<std::size_t> accounts_named(std::string_view warning) {
  constexpr std::string_view ACCOUNTS = "brokers.projectx.accounts";
  // Indexes are kept in the order the warning first names them, without duplicates.
  std::vector<std::size_t> named;
  for (std::size_t at = warning.find(ACCOUNTS); at != std::string_view::npos; at = warning.find(ACCOUNTS, at + 1)) {
    std::size_t digits = at + ACCOUNTS.size();
    // The list name counts only when an index can follow. In "brokers.projectx.accounts: empty"
    // the next character is a colon, so the search goes on behind it.
    if (digits >= warning.size() || (warning[digits] != '[' && warning[digits] != '.')) continue;
    const char opening = warning[digits++];
    std::size_t index = 0;
    const std::size_t first = digits;
    // Stopping after nine digits keeps index below 1,000,000,000, so it cannot overflow.
    for (; digits < warning.size() && digits - first < 9 && warning[digits] >= '0' && warning[digits] <= '9'; ++digits) {
      index = index * 10 + static_cast<std::size_t>(warning[digits] - '0');
    }
    if (digits == first) continue;
    // "[2]", or ".2" followed by the end, a dot or anything but another digit.
    if (opening == '[' && (digits >= warning.size() || warning[digits] != ']')) continue;
    if (opening == '.' && digits < warning.size() && warning[digits] >= '0' && warning[digits] <= '9') continue;
    if (std::find(named.begin(), named.end(), index) == named.end()) named.push_back(index);
  }
  return named;
}

std::string render_dashboard_page(const DashboardState& state) {
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"refresh\" content=\"" + std::to_string(DASHBOARD_REFRESH_SECONDS) + "\">\n"
      "<title>Brackenvolde — Dashboard</title>\n"
      "<style>.banner{background:#fff3cd;border:2px solid #d39e00;padding:0 1em}.warned,.error{color:#a94400}"
      ".flag{margin:0;padding-left:1em}</style>\n</head>\n<body>\n<h1>Brackenvolde dashboard</h1>\n";
  html += warnings_banner(state.warnings);
  html += status_section(state);
  // One of three blocks is shown. A configuration that failed to load comes first, because the
  // accounts mean nothing then; an error in reading the accounts replaces their section, and
  // otherwise the section itself appears.
  if (state.config_error) {
    html += error_block("The configuration failed to load; fix it and restart:", *state.config_error) + "\n";
  } else if (state.accounts.error) {
    // A file that loads can still hold a value the role accessors cannot read (accounts
    // that are not a list while ProjectX is off): shown like a file that fails to load.
    html += error_block("The configuration's accounts cannot be read; fix it and restart:", *state.accounts.error) + "\n";
  } else {
    html += accounts_section(state.accounts, state.warnings);
  }
  // Both alert sections are shown whatever the configuration's state, so refusals can still be
  // seen while it fails to load.
  append_alerts_section(html, state.recent_alerts);
  html += refused_section(state.refused_alerts);
  return html + "<p><a href=\"/setup\">Setup</a></p>\n</body>\n</html>\n";
}

}  // namespace bv::server

#include "server/pages.hpp"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/file_text.hpp"

namespace bv::server {
namespace {

config_check::ConfigDiagnosis diagnosis_of(std::string path, std::string error = "",
                                          std::vector<std::string> warnings = {}) {
  config_check::ConfigDiagnosis diagnosis;
  diagnosis.path = std::move(path);
  diagnosis.exists = true;
  diagnosis.error = std::move(error);
  diagnosis.warnings = std::move(warnings);
  return diagnosis;
}

// Text inserted for one mark may hold marks of its own; they are shown, never filled.
TEST(RenderSetupPage, FillsEachMarkOnceAndNeverInsideInsertedText) {
  const std::string page_template = "A{{config_path}}B{{config_text}}C{{config_status}}D{{unknown}}{{port}}";
  EXPECT_EQ(render_setup_page(page_template, "{{config_status}}{{config_path}}", diagnosis_of("{{config_text}}"),
                              true, 5555),
            "A{{config_text}}B{{config_status}}{{config_path}}C"
            "<p class=\"ok\">The configuration loaded without problems.</p>D{{unknown}}5555");

  // 2,000 marks in the file used to give a page of tens of megabytes.
  std::string config_text;
  for (int i = 0; i < 2000; ++i) config_text += "{{config_text}}";
  const std::string page = render_setup_page("<pre>{{config_text}}</pre>", config_text, diagnosis_of("/c.json"), true, 5555);
  EXPECT_EQ(page, "<pre>" + config_text + "</pre>");
}

// The page a trader opens when alerts get 503: check's error and warnings come first, in
// check's words and escaped, then how to fix it, then the file; the restart step names
// the port this run serves on.
TEST(RenderSetupPage, ErrorBlockComesFirstInCheckWords) {
  const std::string page_template = read_file_text(BV_RESOURCE_DIR "/setup_wizard.html", 1 << 20);
  const std::string text = R"({"server": {"port": 5556,}, "<b>": 1})";
  const config_check::ConfigDiagnosis diagnosis =
      diagnosis_of("/home/me/config.json", "/home/me/config.json:1:26: error: trailing comma before '}'",
                   {"unknown key \"<b>\" at the top level; did you mean \"brokers\"?"});
  const std::string page = render_setup_page(page_template, text, diagnosis, false, 6001);

  const std::string block =
      "<h1>🤖 Brackenvolde setup</h1>\n"
      "<p class=\"error\">The configuration failed to load, so the server refuses alerts until the file is fixed "
      "and the server restarted:</p>\n"
      "<pre class=\"error\">/home/me/config.json:1:26: error: trailing comma before &#39;}&#39;</pre>\n"
      "<p class=\"warning\"><code>brackenvolde-config check</code> warns:</p>\n"
      "<ul class=\"warning\">\n"
      "<li>unknown key &quot;&lt;b&gt;&quot; at the top level; did you mean &quot;brokers&quot;?</li>\n"
      "</ul>\n"
      "<h2>How to edit your configuration</h2>\n";
  EXPECT_NE(page.find(block), std::string::npos) << page;
  const std::size_t steps = page.find("How to edit");
  const std::size_t file = page.find("<pre>{&quot;server&quot;: {&quot;port&quot;: 5556,}, &quot;&lt;b&gt;&quot;: 1}</pre>");
  ASSERT_NE(file, std::string::npos) << page;
  EXPECT_LT(steps, file);
  EXPECT_NE(page.find("<code>curl -X POST http://localhost:6001/restart</code>"), std::string::npos);
  EXPECT_EQ(page.find("5555"), std::string::npos);
  EXPECT_EQ(page.find("{{"), std::string::npos);
}

// What the file is now against what this run loaded at its start.
TEST(RenderSetupPage, StatusSaysWhatTheFileMeansForThisRun) {
  struct Case {
    std::string error;
    std::vector<std::string> warnings;
    bool run_loaded;
    std::string status;
  };
  const std::string warned =
      "\n<p class=\"warning\"><code>brackenvolde-config check</code> warns:</p>\n<ul class=\"warning\">\n<li>w</li>\n</ul>";
  const Case cases[] = {
      {"", {}, true, "<p class=\"ok\">The configuration loaded without problems.</p>"},
      {"", {"w"}, true, "<p class=\"ok\">The configuration loaded.</p>" + warned},
      {"", {}, false,
       "<p class=\"error\">The file loads now, but the server started before it was fixed and refuses alerts: "
       "restart it with <code>curl -X POST http://localhost:7000/restart</code>.</p>"},
      {"Config validation failed:\n  - x", {"w"}, true,
       "<p class=\"error\">The file no longer loads. The server keeps the configuration it started with; after a "
       "restart it would refuse alerts until the file is fixed:</p>\n"
       "<pre class=\"error\">Config validation failed:\n  - x</pre>" + warned},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(render_setup_page("{{config_status}}", "", diagnosis_of("/c.json", c.error, c.warnings), c.run_loaded, 7000),
              c.status);
  }
}

// The dashboard shows the snapshot it is given, and reads nothing of the process: a warning
// that names an index marks the account at that place of the list, entries that are not
// accounts counted, wherever a role lists it; accounts the caller could not read show why.
TEST(RenderDashboardPage, ShowsTheAccountsItIsGiven) {
  using config_loader::ConfigNode;
  const auto main = std::make_shared<const ConfigNode>(JsonValue{{"id", 1}, {"name", "Main"}});
  const auto paused = std::make_shared<const ConfigNode>(JsonValue{{"id", 2}, {"name", "<Paused>"}});
  DashboardState state;
  state.warnings = {R"(brokers.projectx.accounts[2] ("<Paused>"): "enabled" is the text "false")"};
  state.accounts.listed = {main, nullptr, paused};
  state.accounts.enabled = {main, paused};
  state.accounts.leader = main;
  state.accounts.routing = {paused};
  state.accounts.test_mode = true;
  state.accounts.test_account_id = 7;
  state.shown_at = "2026-05-27T14:30:00Z";
  std::string page = render_dashboard_page(state);
  const std::string marked =
      "<li>&lt;Paused&gt; <small>(2)</small> <span class=\"warned\">\u26a0\ufe0f see warning <a href=\"#warning-1\">1</a>"
      "</span></li>\n";
  EXPECT_NE(page.find("<h3>Enabled</h3>\n<ul>\n<li>Main <small>(1)</small></li>\n" + marked + "</ul>\n"
                      "<h3>Leader</h3>\n<p>Main <small>(1)</small></p>\n"
                      "<h3>Order routing</h3>\n<ul>\n" + marked + "</ul>\n"
                      "<h2>Test mode</h2>\n<p>test_mode: <code>true</code>, practice_account_id: <code>7</code></p>\n"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("<li>Shown at 2026-05-27T14:30:00Z, refreshed every 5 s</li>"), std::string::npos) << page;

  state.accounts.error = "brokers.projectx.accounts must be an array, not string";
  page = render_dashboard_page(state);
  EXPECT_NE(page.find("<p class=\"error\">The configuration's accounts cannot be read; fix it and restart:</p>\n"
                      "<pre class=\"error\">brokers.projectx.accounts must be an array, not string</pre>"),
            std::string::npos)
      << page;
  EXPECT_EQ(page.find("<h2>Accounts</h2>"), std::string::npos) << page;
}

// The dashboard marks the accounts a warning names, in either spelling of the path.
TEST(AccountsNamed, IndexesInBothSpellingsOfThePath) {
  struct Case {
    const char* warning;
    std::vector<std::size_t> want;
  };
  const Case cases[] = {
      {"brokers.projectx.accounts[1] (\"Paused\"): \"enabled\" is text", {1}},
      {"brokers.projectx.accounts.1.enabled is the text \"false\", which counts as on", {1}},
      {"2 enabled accounts are marked leader, brokers.projectx.accounts[0] and brokers.projectx.accounts[12]; "
       "only the first leads",
       {0, 12}},
      {"brokers.projectx.accounts[3] and brokers.projectx.accounts[3] have the same id", {3}},
      {"brokers.projectx is enabled but none of its 2 accounts is enabled", {}},
      {"brokers.projectx.accounts is empty", {}},
      {"brokers.projectx.accounts[x]", {}},
      {"brokers.projectx.accounts[4", {}},
      {"brokers.projectx.accounts.7", {7}},
      {"brokers.projectx.accounts[99999999999999999999]", {}},  // no such account
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.warning);
    EXPECT_EQ(accounts_named(c.warning), c.want);
  }
}

}  // namespace
}  // namespace bv::server

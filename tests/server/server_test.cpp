// The server stand-in's endpoints, driven over HTTP on a free loopback port.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <atomic>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <brackenvolde/json_value.hpp>
#include "common/socket_flags.hpp"
#include "common/webhook_token.hpp"
#include "server/http/hand_over.hpp"
#include "server/notice_limit.hpp"
#include "server/pages.hpp"
#include "server/access.hpp"
#include "server/server_run.hpp"
#include "tests/server/server_fixture.hpp"
#include "tests/support/doc_blocks.hpp"
#include "tests/support/http_client.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_home.hpp"

namespace bv::server {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using bv::testing::wait_until;
using testing::ServerTest;
using testing::TRADINGVIEW;

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// The answer acknowledges what was understood, and nothing of the payload beyond it: a
// secret in the body does not come back.
TEST_F(ServerTest, AlertEndpointsAcknowledgeWhatTheyUnderstood) {
  start("{}");
  const std::string with_secret = TRADINGVIEW.substr(0, TRADINGVIEW.size() - 1) + R"(, "passphrase": "hunter2"})";
  auto webhook = client().post("/webhook", with_secret, "application/json");
  ASSERT_TRUE(webhook);
  EXPECT_EQ(webhook->status, 200);
  EXPECT_EQ(webhook->header("Content-Type"), "application/json");
  const nlohmann::ordered_json acknowledgement = {{"text", "MES1! BUY @ 5234.5 — MES Long Entry"},
                                                  {"direction", "buy"},
                                                  {"timestamp", "2026-05-27T14:30:00Z"},
                                                  {"source", "tradingview"}};
  EXPECT_EQ(nlohmann::ordered_json::parse(webhook->body), acknowledgement);

  // A relayed message without keys of its own takes the endpoint's hint.
  auto relayed = client().post("/alert", R"({"content": "go long MES"})", "application/json");
  ASSERT_TRUE(relayed);
  EXPECT_EQ(relayed->status, 200);
  EXPECT_EQ(nlohmann::ordered_json::parse(relayed->body)["source"], "discord");
  EXPECT_TRUE(nlohmann::ordered_json::parse(relayed->body)["direction"].is_null());  // a mapping without one

  // A relayed message may name its source with something other than text.
  auto numbered = client().post("/alert", R"({"content": "sell", "source": 7})", "application/json");
  ASSERT_TRUE(numbered);
  EXPECT_EQ(numbered->status, 200);

  auto dashboard = client().get("/dashboard");
  ASSERT_TRUE(dashboard);
  EXPECT_NE(dashboard->body.find("MES1! BUY @ 5234.5"), std::string::npos);
  EXPECT_NE(dashboard->body.find("<td>buy: &quot;long&quot;</td>"), std::string::npos);
}

// Every page copies and escapes the kept alerts; with whole texts kept, twenty alerts of a
// megabyte and a few pages at once took gigabytes. A row keeps the start of a text.
TEST_F(ServerTest, DashboardKeepsTheStartOfLongAlerts) {
  start("{}");
  const std::string name(100'000, '<');
  const std::string payload = R"({"ticker": "MES1!", "price": 1, "alert_name": ")" + name + R"("})";
  std::string text;
  for (int i = 0; i < 5; ++i) {
    auto answer = client().post("/webhook", payload, "application/json");
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 200);
    // The answer and the bot get the whole text; only the dashboard's copy is cut.
    text = nlohmann::ordered_json::parse(answer->body)["text"];
    ASSERT_TRUE(text.ends_with(name));
  }
  const std::string page = dashboard();
  EXPECT_LT(page.size(), 5 * 2048 * 4 + 4096u);  // 2 KiB a row, each '<' escaped to 4 bytes
  const std::string cut_row = text.substr(0, 2048) + "… (" + std::to_string(text.size()) + " bytes in all)";
  std::string escaped_row;
  for (char c : cut_row) escaped_row += c == '<' ? std::string("&lt;") : std::string(1, c);
  EXPECT_NE(page.find("<td>" + escaped_row + "</td>"), std::string::npos);
}

TEST_F(ServerTest, BadBodiesAreRefusedWithAReason) {
  start("{}");
  struct Case {
    std::string body;
    int status;
  };
  const Case cases[] = {
      {"not json", 400},
      {"[1, 2]", 400},
      {R"({"ticker": 5})", 400},  // a ticker that is not text
      {"[1e400]", 400},           // a number beyond a double
      // At the parser's depth limit: accepted, as the answer does not carry the payload back.
      {R"({"a": )" + std::string(999, '[') + std::string(999, ']') + "}", 200},
      {std::string(2 << 20, ' '), 413},
      {std::string("{\"text\": \"x\"}\0 anything", 23), 400},  // a NUL byte does not end the text
      {std::string(1 << 20, '['), 400},                           // too deep, refused while parsing
      {std::string(10'000'000, '['), 413},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 20));
    auto answer = client().post("/webhook", c.body, "application/json");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status);
    if (c.status == 400) {
      EXPECT_TRUE(nlohmann::ordered_json::parse(answer->body).contains("error"));
    }
  }
}

// A sender's mistake is answered in plain words, where in the body and why, without the
// JSON reader's internal error ids.
TEST_F(ServerTest, BodiesThatAreNotJsonAreRefusedInPlainWords) {
  start("{}");
  struct Case {
    std::string body;
    std::string error;
  };
  const Case cases[] = {
      {"MES long entry", "body is not JSON (line 1, column 1: unexpected 'MES'; text values need double quotes)"},
      {"", "body is not JSON (line 1, column 1: the body is empty; expected a value)"},
      {"{\"ticker\": \"ES\",\n}", "body is not JSON (line 2, column 1: trailing comma before '}')"},
      {"{\"ticker\": \"ES\"", "body is not JSON (line 1, column 16: the body ends too early; expected '}')"},
      {"[1e400]", "body is not JSON (number overflow parsing '1e400')"},
      {"{} {}", "body is not JSON (line 1, column 4: expected the end of the body but found '{')"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto answer = client().post("/webhook", c.body, "text/plain");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 400);
    EXPECT_EQ(nlohmann::ordered_json::parse(answer->body)["error"], c.error);
  }
}

TEST_F(ServerTest, RootLeadsToTheDashboard) {
  start("{}");
  auto root = client().get("/");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->status, 302);
  EXPECT_EQ(root->header("Location"), "/dashboard");
}

// A refused alert is the trader's to see, not only the log's: the last twenty, newest first.
TEST_F(ServerTest, DashboardListsTheLastRefusedAlerts) {
  start("{}");
  for (int k = 0; k < 22; ++k) {
    auto answer = client().post("/alert", "[" + std::to_string(k) + "]", "application/json");
    ASSERT_TRUE(answer);
  }
  auto plain = client().post("/webhook", "MES <long>", "text/plain");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status, 400);
  bv::testing::Headers evil_origin{{"Origin", "https://evil.example"}};
  auto forged = client().post("/webhook", evil_origin, TRADINGVIEW, "application/json");
  ASSERT_TRUE(forged);
  EXPECT_EQ(forged->status, 403);
  auto accepted = client().post("/webhook", TRADINGVIEW, "application/json");
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->status, 200);

  const std::string page = dashboard();
  const std::size_t section = page.find("<h2>Refused alerts</h2>");
  ASSERT_NE(section, std::string::npos) << page;
  const std::string refused = page.substr(section);
  const std::string row_end = "</td></tr>\n";
  const std::size_t forged_row = refused.find("<td>/webhook</td><td>403</td><td>request refused: not from this computer&#39;s pages" + row_end);
  const std::size_t plain_row = refused.find(
      "<td>/webhook</td><td>400</td><td>body is not JSON (line 1, column 1: unexpected &#39;MES&#39;; text values "
      "need double quotes)" + row_end);
  const std::size_t last_alert_row = refused.find("<td>/alert</td><td>400</td><td>body is not a JSON object" + row_end);
  ASSERT_NE(forged_row, std::string::npos) << refused;
  ASSERT_NE(plain_row, std::string::npos) << refused;
  ASSERT_NE(last_alert_row, std::string::npos) << refused;
  EXPECT_LT(forged_row, plain_row);
  EXPECT_LT(plain_row, last_alert_row);
  std::size_t rows = 0;
  for (std::size_t at = refused.find("<tr><td>"); at != std::string::npos; at = refused.find("<tr><td>", at + 1)) ++rows;
  EXPECT_EQ(rows, 20u);
  EXPECT_EQ(refused.find("MES1!"), std::string::npos);  // the accepted alert is not listed
  // Each row starts with the time it was refused, in UTC.
  const std::size_t time_at = refused.find("<tr><td>") + 8;
  EXPECT_EQ(refused.substr(time_at + 4, 1), "-");
  EXPECT_EQ(refused.substr(time_at + 19, 6), "Z</td>");
}

// Copied alert templates lose what they meant to say without failing: the dashboard flags
// them with the explanation's hints.
TEST_F(ServerTest, DashboardFlagsAlertsCopiedFromTemplates) {
  start("{}");
  auto copied = client().post("/webhook", R"({"ticker": "ES", "action": "{{strategy.order.action}}"})",
                               "application/json");
  ASSERT_TRUE(copied);
  EXPECT_EQ(copied->status, 200);
  auto relayed = client().post("/alert", R"({"symbol": "ES", "side": "<sell>"})", "application/json");
  ASSERT_TRUE(relayed);
  EXPECT_EQ(relayed->status, 200);
  auto clean = client().post("/webhook", TRADINGVIEW, "application/json");
  ASSERT_TRUE(clean);
  const std::string page = dashboard();
  EXPECT_NE(page.find("<th>Flags</th>"), std::string::npos) << page;
  EXPECT_NE(page.find("<td>buy: &quot;long&quot;</td><td>\u2014</td></tr>"), std::string::npos) << page;
  // Key names the hints write in backticks are shown as code.
  const std::string flag = "<li>\u26a0\ufe0f ";
  EXPECT_NE(page.find("<ul class=\"flag\">" + flag +
                      "<code>action</code> is not read; the TradingView mapping reads the direction from "
                      "<code>alert_name</code> or <code>alert</code></li>" +
                      flag + "<code>action</code> holds &quot;{{strategy.order.action}}&quot;, a placeholder "
                      "TradingView did not fill in</li></ul>"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find(flag + "<code>symbol</code> is not read; the Discord mapping has no ticker</li>"), std::string::npos)
      << page;
  EXPECT_EQ(page.find('`'), std::string::npos) << page;
}

// A field the record is built from that still holds a placeholder would have the bot act
// on "{{ticker}} SELL @ {{close}}": refused with 422 naming the fields, listed among the
// refused alerts, logged, and the trader notified. The record's rule is untouched: a
// placeholder in a field no mapping reads is only flagged.
TEST_F(ServerTest, UnfilledPlaceholdersInMappedFieldsAreRefusedWithTheFieldNames) {
  start("{}");
  struct Case {
    std::string path;
    std::string body;
    int status;
    std::string error;      // with 422
    const char* fields;     // with 422
  };
  const Case cases[] = {
      {"/webhook", R"({"ticker": "{{ticker}}", "close": "{{close}}", "alert_name": "Short", "time": "{{timenow}}"})",
       422, R"(fields with unfilled placeholders: ticker ("{{ticker}}"), close ("{{close}}"), time ("{{timenow}}"))",
       R"(["ticker","close","time"])"},
      {"/webhook", R"({"symbol": "ES", "close": 5230, "message": "{{strategy.order.action}} {{strategy.order.comment}}"})",
       200, "", nullptr},  // the TradingView mapping reads close but not message
      {"/webhook", R"({"ticker": "ES", "alert": {"text": "{{strategy.order.action}}"}})", 422,
       R"(fields with unfilled placeholders: alert ("{{strategy.order.action}}"))", R"(["alert"])"},
      {"/alert", R"({"content": "x", "text": "MES {{strategy.order.action}} @ {{close}}", "timestamp": "{{timenow}}"})",
       422, R"(fields with unfilled placeholders: text ("{{strategy.order.action}}", "{{close}}"), timestamp ("{{timenow}}"))",
       R"(["text","timestamp"])"},
      {"/webhook", R"({"ticker": "ES", "price": 5230, "alert_name": "Long {{ not a placeholder"})", 200, "", nullptr},
      {"/webhook", R"({"ticker": "ES", "alert_name": "{{a}} {{b}} {{a}} {{c}} {{d}}"})", 422,
       "fields with unfilled placeholders: alert_name (\"{{a}}\", \"{{b}}\", \"{{c}}\", \u2026)", R"(["alert_name"])"},
  };
  testing::CapturedOutput output;
  std::string lines;
  std::size_t refused = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto answer = client().post(c.path, c.body, "application/json");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status) << answer->body;
    if (c.status != 422) continue;
    ++refused;
    EXPECT_EQ(nlohmann::ordered_json::parse(answer->body),
              nlohmann::ordered_json({{"error", c.error}, {"fields", nlohmann::ordered_json::parse(c.fields)}}));
    lines += "⚠️ Refused POST " + c.path + " (422): " + c.error + "\n";
    const std::string page = dashboard();
    std::string escaped;
    for (char ch : c.error) escaped += ch == '"' ? std::string("&quot;") : std::string(1, ch);
    EXPECT_NE(page.find("<td>" + c.path + "</td><td>422</td><td>" + escaped + "</td></tr>"), std::string::npos) << page;
    ASSERT_EQ(notices().size(), refused);
    EXPECT_EQ(notices().back(), "Brackenvolde refused an alert\n" + c.error + " \u2014 see the dashboard, http://localhost:" +
                                    std::to_string(port_) + "/dashboard");
  }
  std::string said = output.text();
  // Only the refusals' lines are checked here; accepted alerts add their own.
  std::string refusal_lines;
  for (std::size_t at = 0; at < said.size();) {
    const std::size_t end = said.find('\n', at);
    const std::string line = said.substr(at, end + 1 - at);
    if (line.starts_with("⚠️ Refused")) refusal_lines += line;
    at = end + 1;
  }
  EXPECT_EQ(refusal_lines, lines);
}

// "MES Long Exit" reads as buy, since buy comes first: the record keeps that, and the log
// line and the dashboard say that the flat table matched too.
TEST_F(ServerTest, AlertsWithWordsOfSeveralDirectionsAreFlagged) {
  start("{}");
  testing::CapturedOutput output;
  struct Case {
    const char* alert_name;
    const char* direction;
    const char* flag;  // "" for none
  };
  const Case cases[] = {
      {"MES Long Exit", "buy", "also matched: flat (exit)"},
      {"Close Long", "buy", "also matched: flat (close)"},
      {"Exit Short", "sell", "also matched: flat (exit)"},
      {"MES Long Entry", "buy", ""},
  };
  std::string lines;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alert_name);
    const nlohmann::ordered_json payload = {{"ticker", "MES1!"}, {"price", 5230}, {"alert_name", c.alert_name}};
    auto answer = client().post("/webhook", payload.dump(), "application/json");
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 200);
    EXPECT_EQ(nlohmann::ordered_json::parse(answer->body)["direction"], c.direction);
    const std::string text = "MES1! " + std::string(c.direction == std::string("buy") ? "BUY" : "SELL") + " @ 5230 — " +
                             c.alert_name;
    lines += "📨 Alert [tradingview] " + text + (*c.flag != '\0' ? " ⚠️ " + std::string(c.flag) : "") + "\n";
    const std::string page = dashboard();
    const std::size_t row = page.find("<td>" + text + "</td>");
    ASSERT_NE(row, std::string::npos) << page;
    const std::string row_text = page.substr(row, page.find("</tr>", row) - row);
    if (*c.flag != '\0') {
      EXPECT_NE(row_text.find("<ul class=\"flag\"><li>\u26a0\ufe0f " + std::string(c.flag) + "</li></ul>"),
                std::string::npos)
          << row_text;
    } else {
      EXPECT_EQ(row_text.find("also matched"), std::string::npos) << row_text;
    }
  }
  EXPECT_EQ(output.text(), lines);
}

// The README's ready messages, filled in as TradingView fills them, give the records the
// README promises; sent unfilled they are refused, naming the fields.
TEST_F(ServerTest, ReadmeReadyMessagesGiveTheirRecords) {
  start("{}");
  const std::vector<bv::testing::DocBlock> blocks =
      bv::testing::doc_blocks(bv::testing::read_text(BV_SOURCE_DIR "/README.md"), "## Writing alerts", "json");
  struct Case {
    const char* label;
    const char* text;
    const char* direction;
  };
  const Case cases[] = {
      {"Long entry:", "MES1! BUY @ 5234.50 — Long Entry", "buy"},
      {"Short entry:", "MES1! SELL @ 5234.50 — Short Entry", "sell"},
      {"Flatten:", "MES1! FLAT @ 5234.50 — Flatten", "flat"},
  };
  const auto filled_in = [](std::string message) {
    for (const auto& [placeholder, value] : {std::pair{"{{ticker}}", "MES1!"}, std::pair{"{{close}}", "5234.50"},
                                             std::pair{"{{timenow}}", "2026-05-27T14:30:00Z"}}) {
      for (std::size_t at = message.find(placeholder); at != std::string::npos; at = message.find(placeholder)) {
        message.replace(at, std::string_view(placeholder).size(), value);
      }
    }
    return message;
  };
  std::size_t ready = 0;
  for (const bv::testing::DocBlock& block : blocks) {
    const Case* found = nullptr;
    for (const Case& c : cases) {
      if (block.label == c.label) found = &c;
    }
    if (found == nullptr) continue;  // the recommended message, checked against --template
    ++ready;
    SCOPED_TRACE(block.label);
    auto answer = client().post("/webhook", filled_in(block.text), "application/json");
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 200) << answer->body;
    EXPECT_EQ(nlohmann::ordered_json::parse(answer->body),
              nlohmann::ordered_json({{"text", found->text}, {"direction", found->direction},
                                      {"timestamp", "2026-05-27T14:30:00Z"}, {"source", "tradingview"}}));
    auto unfilled = client().post("/webhook", block.text, "application/json");
    ASSERT_TRUE(unfilled);
    EXPECT_EQ(unfilled->status, 422);
    EXPECT_EQ(nlohmann::ordered_json::parse(unfilled->body)["fields"],
              nlohmann::ordered_json::parse(R"(["ticker","price","time"])"));
  }
  EXPECT_EQ(ready, std::size(cases));
}

// A warning of check is what loads yet may trade the wrong way: every one is in a banner at
// the top, and the accounts it names are marked where they are listed. The status says
// whether the configuration loads, how many warnings it has and the tunnel path; each alert
// shows when it arrived beside its own time; the page reloads itself.
TEST_F(ServerTest, DashboardShowsWarningsStatusAndArrivalTimes) {
  const std::string token = bv::ensure_webhook_token(bv::webhook_token_path(dir_.string()));
  start(R"({"brokers": {"projectx": {"enabled": true, "accounts": [
      {"id": 1, "name": "Main"},
      {"id": 2, "name": "Paused", "enabled": "false"},
      {"id": 3, "name": "Spare", "enabeld": false}]}},
    "strategy": {"contrats": 2}})");
  auto alert = client().post("/webhook", TRADINGVIEW, "application/json");
  ASSERT_TRUE(alert);
  ASSERT_EQ(alert->status, 200);
  const std::string page = dashboard();

  const std::size_t banner = page.find("<div class=\"banner warning\">");
  ASSERT_NE(banner, std::string::npos) << page;
  EXPECT_LT(banner, page.find("<h2>"));
  const std::string items = page.substr(banner, page.find("</div>", banner) - banner);
  EXPECT_NE(items.find("The running configuration has 3 warnings"), std::string::npos) << items;
  std::vector<std::string> numbered;
  for (std::size_t at = items.find("<li id=\"warning-"); at != std::string::npos; at = items.find("<li id=", at + 1)) {
    numbered.push_back(items.substr(at, items.find("</li>", at) - at));
  }
  ASSERT_EQ(numbered.size(), 3u) << items;
  // In check's order and words (config_warnings_test holds the words): the unknown key, then
  // each account's own mistakes.
  EXPECT_NE(numbered[0].find("&quot;contrats&quot;"), std::string::npos) << numbered[0];
  EXPECT_NE(numbered[1].find("(&quot;Paused&quot;): &quot;enabled&quot; is "), std::string::npos) << numbered[1];
  EXPECT_NE(numbered[2].find("&quot;enabeld&quot;"), std::string::npos) << numbered[2];

  // Paused and Spare are listed as enabled and as routing orders, each time marked.
  const std::string mark2 = "<span class=\"warned\">\u26a0\ufe0f see warning <a href=\"#warning-2\">2</a></span>";
  const std::string mark3 = "<span class=\"warned\">\u26a0\ufe0f see warning <a href=\"#warning-3\">3</a></span>";
  EXPECT_EQ(count_of(page, "<li>Main <small>(1)</small></li>"), 2u) << page;
  EXPECT_EQ(count_of(page, "<li>Paused <small>(2)</small> " + mark2 + "</li>"), 2u) << page;
  EXPECT_EQ(count_of(page, "<li>Spare <small>(3)</small> " + mark3 + "</li>"), 2u) << page;

  EXPECT_NE(page.find("<li>Configuration: loads</li>\n<li>Warnings: 3</li>\n<li>Tunnel path: <code>/webhook/" + token +
                      "</code></li>"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("<meta http-equiv=\"refresh\" content=\"5\">"), std::string::npos);
  EXPECT_NE(page.find("<th>Received</th><th>Alert time</th>"), std::string::npos);
  // The time it arrived (now, in UTC) beside the payload's own.
  const std::size_t row = page.find("<tr><td>20");
  ASSERT_NE(row, std::string::npos) << page;
  EXPECT_EQ(page.substr(row + 8 + 19, 35), "Z</td><td>2026-05-27T14:30:00Z</td>") << page.substr(row, 80);
}

TEST_F(ServerTest, DashboardStatusOfAConfigurationThatFailsAndWithoutATunnel) {
  start(R"({"server": {"port": 5556,},})");
  const std::string page = dashboard();
  EXPECT_NE(page.find("<li>Configuration: <span class=\"error\">failed to load; alerts are refused</span></li>\n"
                      "<li>Warnings: 0</li>\n<li>Shown at "),
            std::string::npos)
      << page;
  EXPECT_EQ(page.find("Tunnel path"), std::string::npos);
  EXPECT_EQ(page.find("<div class=\"banner"), std::string::npos);
}

TEST(NoticeLimit, OneNotificationAMinute) {
  using namespace std::chrono_literals;
  NoticeLimit limit(1min);
  const NoticeLimit::Clock::time_point start{};
  struct Step {
    std::chrono::seconds at;
    bool let_through;
  };
  const Step steps[] = {{0s, true}, {1s, false}, {59s, false}, {60s, true}, {61s, false}, {200s, true}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.at.count());
    EXPECT_EQ(limit.take(start + 1h + step.at), step.let_through);
  }
}

TEST_F(ServerTest, OtherSitesCannotReachIt) {
  start("{}");
  bv::testing::Headers evil_origin{{"Origin", "https://evil.example"}};
  auto forged = client().post("/restart", evil_origin, "", "application/json");
  ASSERT_TRUE(forged);
  EXPECT_EQ(forged->status, 403);
  EXPECT_FALSE(fs::exists(dir_ / ".restart_requested"));

  bv::testing::Headers extension{{"Origin", "chrome-extension://abcdefghijklmnop"}};
  auto relayed = client().post("/alert", extension, R"({"content": "sell"})", "application/json");
  ASSERT_TRUE(relayed);
  EXPECT_EQ(relayed->status, 200);

  // A page under a name that resolves to 127.0.0.1 (DNS rebinding) posts with its own Host.
  const bv::testing::Headers rebound_host{{"Host", "evil.example:" + std::to_string(port_)}};
  auto rebound = client().get("/setup", rebound_host);
  ASSERT_TRUE(rebound);
  EXPECT_EQ(rebound->status, 403);
  auto rebound_post = client().post("/webhook", rebound_host, TRADINGVIEW, "application/json");
  ASSERT_TRUE(rebound_post);
  EXPECT_EQ(rebound_post->status, 403);
  EXPECT_EQ(dashboard().find("MES1!"), std::string::npos);
}

// A build that names the relay extension gives the origins to every run: another extension's
// page is then refused before the alert is read.
TEST_F(ServerTest, OnlyTheNamedRelayExtensionPosts) {
  extension_origins_ = "chrome-extension://relayrelay";
  start("{}");
  struct Case {
    const char* origin;
    int status;
  };
  for (const Case& c : {Case{"chrome-extension://otherextension", 403}, {"moz-extension://1234", 403},
                        {"chrome-extension://relayrelay", 200}}) {
    SCOPED_TRACE(c.origin);
    const std::string body = R"({"content": "sell"})";
    testing::RawConnection connection(port_);
    connection.send("POST /alert HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: " + std::string(c.origin) +
                    "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\n\r\n" + body);
    const std::string answer = connection.read_to_end(5s);
    EXPECT_EQ(answer.rfind("HTTP/1.1 " + std::to_string(c.status) + " ", 0), 0u) << answer;
  }
}

// SO_REUSEPORT would let another program of the same user listen on the port too, and the
// kernel would hand it a share of the alerts.
TEST_F(ServerTest, NoOtherSocketCanShareThePort) {
  start("{}");
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  bv::set_cloexec(fd);
  const int yes = 1;
  ASSERT_EQ(::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes), 0);
  ASSERT_EQ(::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes), 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port_));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  const int error = errno;
  ::close(fd);
  EXPECT_EQ(bound, -1);
  EXPECT_EQ(error, EADDRINUSE);
}

TEST_F(ServerTest, UnknownPathsWrongMethodsAndUnreadableRequestsGetJsonErrors) {
  start("{}");
  struct Case {
    std::string request_line;
    int status;
    std::string allow;  // the Allow header a 405 must carry
    std::string headers = "";  // after "Host: 127.0.0.1"
  };
  const Case cases[] = {
      {"GET /nowhere HTTP/1.1", 404, ""},
      {"POST /nowhere HTTP/1.1", 404, ""},
      {"GET /webhook HTTP/1.1", 405, "POST"},
      {"PUT /alert HTTP/1.1", 405, "POST"},
      {"POST /setup HTTP/1.1", 405, "GET, HEAD"},
      {"DELETE /dashboard HTTP/1.1", 405, "GET, HEAD"},
      {"NONSENSE", 400, ""},
      {"GET /" + std::string(9000, 'a') + " HTTP/1.1", 414, ""},
      // Past the 64 KiB the request line and headers may take together.
      {"GET /" + std::string(66'000, 'a') + " HTTP/1.1", 414, ""},
      {"POST /webhook?" + std::string(70'000, 'a') + " HTTP/1.1", 414, ""},
      // Which Host a proxy or the browser checked cannot be known.
      {"GET /setup HTTP/1.1", 400, "", "Host: evil.example\r\n"},
      {"POST /restart HTTP/1.1", 400, "", "Host: 127.0.0.1\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request_line.substr(0, 40));
    testing::RawConnection connection(port_);
    connection.send(c.request_line + "\r\nHost: 127.0.0.1\r\n" + c.headers + "Content-Length: 0\r\n\r\n");
    const std::string answer = connection.read_to_end(5s);
    EXPECT_EQ(answer.rfind("HTTP/1.1 " + std::to_string(c.status) + " ", 0), 0u) << answer;
    const auto body_at = answer.find("\r\n\r\n");
    ASSERT_NE(body_at, std::string::npos);
    const auto body = nlohmann::ordered_json::parse(answer.substr(body_at + 4), nullptr, false);
    EXPECT_TRUE(body.is_object() && body.contains("error")) << answer;
    EXPECT_NE(answer.find("Content-Type: application/json"), std::string::npos);
    if (!c.allow.empty()) {
      EXPECT_NE(answer.find("Allow: " + c.allow + "\r\n"), std::string::npos) << answer;
    }
  }
}

// Ranges are defined for GET only: on an alert a Range is ignored, not answered with 416 or
// 206 after the alert was acted on. A Range the library cannot parse is refused before
// anything runs.
TEST_F(ServerTest, AlertsIgnoreRange) {
  start("{}");
  for (const char* range : {"bytes=0-5", "bytes=100000-"}) {
    SCOPED_TRACE(range);
    const bv::testing::Headers headers{{"Range", range}};
    auto answer = client().post("/webhook", headers, TRADINGVIEW, "application/json");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(nlohmann::ordered_json::parse(answer->body)["source"], "tradingview");
  }
  const bv::testing::Headers broken{{"Range", "bytes=5-1"}};
  auto refused = client().post("/webhook", broken, R"({"ticker": "RANGED1!", "alert_name": "long"})", "application/json");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 416);
  EXPECT_EQ(dashboard().find("RANGED1!"), std::string::npos);
}

// The launcher always names the port; a configured port it cannot use must not matter then.
TEST_F(ServerTest, PortOptionWinsOverAnyConfiguredPort) {
  for (const char* port : {"null", "true", "5555.5"}) {
    SCOPED_TRACE(port);
    start(std::string(R"({"server": {"port": )") + port + "}}");
    auto webhook = client().post("/webhook", TRADINGVIEW, "application/json");
    ASSERT_TRUE(webhook);
    EXPECT_EQ(webhook->status, 200) << webhook->body;
    restart_and_join();
  }
}

TEST_F(ServerTest, DashboardShowsAccountsItCannotRead) {
  // Passes the checks, because ProjectX is off, but the role accessors cannot list it.
  start(R"({"brokers": {"projectx": {"enabled": false, "accounts": "abc"}}})");
  auto page = client().get("/dashboard");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("<p class=\"error\">The configuration's accounts cannot be read"), std::string::npos)
      << page->body;
  EXPECT_NE(page->body.find("Recent alerts"), std::string::npos);
}

TEST_F(ServerTest, AlertTextsCannotForgeLogLines) {
  start("{}");
  testing::CapturedOutput output;
  const nlohmann::ordered_json payload = {
      {"text", "MES long\n🔄 Restart signal detected — restarting server...\r\x1b[2K\u2028end"},
      {"source", "discord\nforged"}};
  auto answer = client().post("/alert", payload.dump(), "application/json");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(output.text(),
            "📨 Alert [discord\\nforged] MES long\\n🔄 Restart signal detected — restarting server..."
            "\\r\\x1B[2K\\u{2028}end\n");
}

TEST_F(ServerTest, RefusedAlertsLeaveOneLineEach) {
  start("{}");
  const std::string secret(100'000, 'S');
  struct Case {
    std::string path;
    std::string body;
    std::string line_start;
  };
  const Case cases[] = {
      {"/alert", "[1]", "⚠️ Refused POST /alert (400): body is not a JSON object\n"},
      {"/webhook", R"({"ticker": 5})", "⚠️ Refused POST /webhook (400): alert ticker must be a string, not number\n"},
      {"/webhook", "\"" + secret,
       "⚠️ Refused POST /webhook (400): body is not JSON (line 1, column 100002: invalid string: missing closing quote)\n"},
      {"/webhook", secret + std::string(2 << 20, ' '), "⚠️ Refused POST /webhook (413): body is larger than 1 MiB\n"},
  };
  testing::CapturedOutput output;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line_start);
    auto answer = client().post(c.path, c.body, "application/json");
    ASSERT_TRUE(answer);
    EXPECT_GE(answer->status, 400);
  }
  const std::string text = output.text();
  std::size_t at = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line_start);
    const std::size_t end = text.find('\n', at);
    ASSERT_NE(end, std::string::npos) << text;
    const std::string line = text.substr(at, end + 1 - at);
    EXPECT_EQ(line.rfind(c.line_start, 0), 0u) << line;
    EXPECT_LT(line.size(), 500u);
    at = end + 1;
  }
  EXPECT_EQ(at, text.size()) << text;
  EXPECT_EQ(text.find(secret.substr(0, 1000)), std::string::npos);
}

TEST_F(ServerTest, BrokenConfigurationIsShownAndAlertsWait) {
  start(R"({"server": {"port": "not a number"}, "brokers": {"projectx": {"enabled": true}}})");
  auto setup = client().get("/setup");
  ASSERT_TRUE(setup);
  EXPECT_EQ(setup->status, 200);
  EXPECT_NE(setup->body.find("failed to load"), std::string::npos);
  EXPECT_NE(setup->body.find((dir_ / "config.json").string()), std::string::npos);

  auto webhook = client().post("/webhook", TRADINGVIEW, "application/json");
  ASSERT_TRUE(webhook);
  EXPECT_EQ(webhook->status, 503);
}

// The error as the configuration tool prints it, so the line and column lead to the mistake.
TEST_F(ServerTest, BrokenFileIsShownInCheckWords) {
  start(R"({"server": {"port": 5556,},})");
  const std::string error = (dir_ / "config.json").string() +
                            ":1:26: error: trailing comma before '}'\n"
                            "    1 | {\"server\": {\"port\": 5556,},}\n"
                            "      |                          ^";
  auto setup = client().get("/setup");
  ASSERT_TRUE(setup);
  // The line of the file and a caret under the column follow, as check prints them.
  EXPECT_NE(setup->body.find("<pre class=\"error\">" + (dir_ / "config.json").string() +
                             ":1:26: error: trailing comma before &#39;}&#39;\n"
                             "    1 | {&quot;server&quot;: {&quot;port&quot;: 5556,},}\n"
                             "      |                          ^</pre>"),
            std::string::npos)
      << setup->body;
  EXPECT_NE(setup->body.find("http://localhost:" + std::to_string(port_) + "/restart"), std::string::npos);
  auto webhook = client().post("/webhook", TRADINGVIEW, "application/json");
  ASSERT_TRUE(webhook);
  EXPECT_EQ(webhook->status, 503);
  EXPECT_EQ(nlohmann::ordered_json::parse(webhook->body)["error"], "configuration failed to load: " + error);
  EXPECT_NE(dashboard().find("<td>/webhook</td><td>503</td>"), std::string::npos);
}

TEST_F(ServerTest, SetupShowsTheFileEscaped) {
  start(R"({"alerts": {"note": "<script>alert(1)</script>"}})");
  auto setup = client().get("/setup");
  ASSERT_TRUE(setup);
  EXPECT_EQ(setup->body.find("<script>"), std::string::npos);
  EXPECT_NE(setup->body.find("&lt;script&gt;"), std::string::npos);
}

// What `curl -X POST http://localhost:5555/restart` sends: no body, no Content-Length.
TEST_F(ServerTest, RestartNeedsNoBody) {
  start("{}");
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  bv::set_cloexec(fd);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port_));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string request = "POST /restart HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  ASSERT_EQ(::write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
  char reply[64] = {};
  const ssize_t n = ::read(fd, reply, sizeof reply - 1);
  ::close(fd);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(reply).rfind("HTTP/1.1 200", 0), 0u) << reply;
  ASSERT_TRUE(wait_until([&] { return fs::exists(dir_ / ".restart_requested"); }, 10s));
  fs::remove(dir_ / ".restart_requested");
  runner_.join();
  EXPECT_EQ(status_, 0);
}

// Whatever sits at the marker's name or keeps it from being made, a restart that cannot
// be requested is refused with the reason, and the run goes on serving.
TEST_F(ServerTest, RestartThatCannotBeRequestedIsRefusedAndServingGoesOn) {
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string reason;
  };
  const Case cases[] = {
      {"a folder", [&] { fs::create_directory(marker_); }, "Is a directory"},
      {"a symlink to a file",
       [&] {
         std::ofstream(dir_ / "target").close();
         fs::create_symlink(dir_ / "target", marker_);
       },
       "Too many levels of symbolic links"},
      {"a pipe nobody reads", [&] { ASSERT_EQ(::mkfifo(marker_.c_str(), 0644), 0); }, "No such device or address"},
  };
  start("{}");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    auto answer = client().post("/restart", "", "application/json");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 500);
    EXPECT_EQ(answer->body, "{\"error\":\"cannot create " + marker_.string() + ": " + c.reason + "\"}");
    auto webhook = client().post("/webhook", TRADINGVIEW, "application/json");
    ASSERT_TRUE(webhook);
    EXPECT_EQ(webhook->status, 200);
    fs::remove(marker_);
  }
  // With the way clear, the restart goes through (in TearDown).
}

// A listening socket like the launcher's, handed to one run after another.
class AdoptedSocket {
 public:
  AdoptedSocket() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    bv::set_cloexec(fd_);
    port_ = bv::testing::free_loopback_port();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd_, 64) == 0;
  }
  ~AdoptedSocket() { ::close(fd_); }
  AdoptedSocket(const AdoptedSocket&) = delete;
  AdoptedSocket& operator=(const AdoptedSocket&) = delete;
  int fd() const { return fd_; }
  int port() const { return port_; }
  bool ok() const { return ok_; }
  // Still open and listening: still the launcher's to hand on.
  bool listening() const {
    int listening = 0;
    socklen_t length = sizeof listening;
    return ::getsockopt(fd_, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 && listening == 1;
  }

 private:
  int fd_;
  int port_ = 0;
  bool ok_ = false;
};

// A run on a socket it was given stops accepting on POST /restart but leaves the socket
// listening, and hands its open connections to the next run: a request made between two
// runs, on a new connection or a kept one, or half sent before the stop, waits and is
// answered by the next one.
TEST(AdoptedListeningSocket, OutlivesEachRunAndItsConnectionsGoToTheNext) {
  bv::testing::TempHome home;
  const fs::path config = home.path() / "config.json";
  const fs::path marker = home.path() / ".restart_requested";
  std::ofstream(config) << "{}";
  AdoptedSocket socket;
  ASSERT_TRUE(socket.ok());
  http::HandOver hand_over;
  RunSettings settings{socket.port(), BV_RESOURCE_DIR, config.string(), marker.string(), {socket.fd()}, &hand_over, "",
                       {}};
  bv::testing::HttpClient client("127.0.0.1", socket.port());
  client.set_read_timeout(10);
  const std::string webhook = "POST /webhook HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                              "Content-Length: " + std::to_string(TRADINGVIEW.size()) + "\r\n\r\n" + TRADINGVIEW;

  int status = -1;
  std::thread first([&] { status = ServerRun(settings).run(); });
  ASSERT_TRUE(wait_until([&] { return client.get("/dashboard"); }, 10s));
  testing::RawConnection early(socket.port());  // taken by the first run, silent until the stop
  testing::RawConnection kept(socket.port());   // answered by the first run, kept open
  ASSERT_TRUE(kept.send(webhook));
  ASSERT_TRUE(kept.read_until("tradingview", 5s).starts_with("HTTP/1.1 200"));
  testing::RawConnection halfway(socket.port());  // its headers half sent before the stop
  ASSERT_TRUE(halfway.send(webhook.substr(0, 30)));
  std::this_thread::sleep_for(200ms);
  auto restart = client.post("/restart", "", "application/json");
  ASSERT_TRUE(restart);
  EXPECT_EQ(restart->status, 200);
  std::this_thread::sleep_for(300ms);  // well past the stop
  ASSERT_TRUE(early.send(webhook));
  ASSERT_TRUE(kept.send(webhook));
  ASSERT_TRUE(halfway.send(webhook.substr(30)));
  ASSERT_TRUE(wait_until([&] { return fs::exists(marker); }, 10s));
  fs::remove(marker);  // as the launcher does
  first.join();
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(socket.listening());
  EXPECT_FALSE(early.closed());
  EXPECT_FALSE(kept.closed());

  // Sent while no run accepts: it waits in the backlog.
  std::atomic<int> waiting_status{0};  // -1: no answer
  std::thread sender([&] {
    const auto answer = client.post("/webhook", TRADINGVIEW, "application/json");
    waiting_status = answer ? answer->status : -1;
  });
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(waiting_status, 0);
  std::thread second([&] { status = ServerRun(settings).run(); });
  sender.join();
  EXPECT_EQ(waiting_status, 200);
  for (testing::RawConnection* connection : {&early, &kept, &halfway}) {
    EXPECT_TRUE(connection->read_until("tradingview", 5s).starts_with("HTTP/1.1 200"));
    EXPECT_FALSE(connection->closed());
  }

  restart = client.post("/restart", "", "application/json");
  ASSERT_TRUE(restart);
  ASSERT_TRUE(wait_until([&] { return fs::exists(marker); }, 10s));
  fs::remove(marker);
  second.join();
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(socket.listening());
}

TEST(Access, HostAndOriginTables) {
  struct HostCase {
    const char* host;
    bool allowed;
  };
  for (const HostCase& c : {HostCase{"", true}, {"localhost", true}, {"localhost:5555", true},
                            {"127.0.0.1:80", true}, {"evil.example", false},
                            {"localhost.evil.example:5555", false}, {"localhost:", false}}) {
    EXPECT_EQ(is_local_host_header(c.host), c.allowed) << c.host;
  }
  struct OriginCase {
    const char* origin;
    bool allowed;
  };
  for (const OriginCase& c : {OriginCase{"", true}, {"http://localhost:5555", true},
                              {"http://127.0.0.1:5555", true}, {"http://localhost:8080", false},
                              {"https://evil.example", false}, {"null", false},
                              {"moz-extension://id", true}}) {
    EXPECT_EQ(is_allowed_origin(c.origin, 5555, ""), c.allowed) << c.origin;
  }
  // With the relay's origins set, no other extension passes.
  const char* const relay = "chrome-extension://abcdefgh moz-extension://1234-5678";
  for (const OriginCase& c : {OriginCase{"chrome-extension://abcdefgh", true}, {"moz-extension://1234-5678", true},
                              {"chrome-extension://otherextension", false}, {"chrome-extension://abcdef", false},
                              {"chrome-extension://abcdefgh moz-extension://1234-5678", false},
                              {"", true}, {"http://localhost:5555", true}, {"https://evil.example", false}}) {
    EXPECT_EQ(is_allowed_origin(c.origin, 5555, relay), c.allowed) << c.origin;
  }
}

}  // namespace
}  // namespace bv::server

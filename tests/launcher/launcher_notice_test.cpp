// A launcher started without a terminal (the desktop menu) is seen only through desktop
// notifications: ready with the dashboard's address, failed, stopped by the menu's Stop
// action. On a terminal there are none. The header line each start writes to the log, the
// folder the log goes to, and --version.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/version.hpp"
#include "tests/launcher/launcher_fixture.hpp"
#include "tests/support/http_client.hpp"

namespace bv::testing {
namespace {

namespace fs = std::filesystem;

// The tests run the launcher as a separate process and compare what it leaves behind: the record
// of desktop notifications, the log, the opened addresses and the files in the configuration
// folder. In the record a notification is its arguments joined by spaces, then a line "---", so
// whole records can be compared as strings. Most steps follow one path: start, wait for a sign
// that the launcher is ready, provoke something, stop it, then compare. Launchers in a test share
// one port and one record, so an earlier one has to end, and its record be removed or allowed for,
// before the next is judged.
const std::string NOTIFY = "--app-name=Brackenvolde --icon=brackenvolde ";
// Goes between NOTIFY and the "--" that ends the options. Trouble and failures carry it;
// readiness, a normal stop and a refused alert do not.
const std::string CRITICAL = "--urgency=critical ";

// The same start and stop are played twice, and the expected record differs only by whether a
// terminal is attached: two notifications without one, an empty record with one.
TEST_F(LauncherTest, WithoutATerminalReadinessAndTheMenusStopAreNotified) {
  for (const bool on_terminal : {false, true}) {
    SCOPED_TRACE(on_terminal ? "on a terminal" : "without a terminal");
    // Both rounds write to the same record, so the first round's two notifications would otherwise
    // fail the terminal round, which expects none.
    fs::remove(root_ / "notified.txt");
    Process& launcher = start({"--no-browser", "--port", port_text_}, {.on_terminal = on_terminal});
    ASSERT_TRUE(wait_for_text(launcher, "📋 Config:")) << everything_said(launcher);
    // A second launcher process asks the first to stop. Both must have ended before the record is
    // judged, or a late notification could be missed on the terminal round.
    Process& stop = start({"--stop"}, {.on_terminal = on_terminal});
    ASSERT_EQ(stop.wait_for_exit(15s), 0) << output_of(stop);
    ASSERT_EQ(launcher.wait_for_exit(EXIT_WAIT), 0);
    if (on_terminal) {
      EXPECT_EQ(notifications(), "");
      continue;
    }
    const std::string ready = NOTIFY + "-- Brackenvolde is ready Dashboard: http://localhost:" + port_text_ +
                              "/dashboard\n---\n";
    const std::string stopped = NOTIFY + "-- Brackenvolde stopped.\n---\n";
    // One each: the instance leaves the confirmation of a stop to the one who asked for it.
    EXPECT_TRUE(wait_until([&] { return notifications() == ready + stopped; }, 5s)) << notifications();
  }
}

TEST_F(LauncherTest, WithoutATerminalTroubleAndFailuresAreNotified) {
  const std::string config = (config_dir_ / "config.json").string();
  // notified is the whole expected record, not a part of it, so a second notification in the same
  // run fails the case too.
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string notified;
  };
  // In the first case column 23 is the brace after the trailing comma: the comma behind the 1 is
  // character 22 of the line. In the second, two unknown keys give "2 configuration warnings"; the
  // first is spelled out and the other is counted as "+1 more".
  const Case cases[] = {
      {"configuration that does not load", [&] { write_config(R"({"server": {"port": 1,},})"); },
       NOTIFY + CRITICAL + "-- Brackenvolde is running but refuses every alert Dashboard: http://localhost:" +
           port_text_ + "/dashboard\n⚠️ The server refuses every alert until the file is fixed: " + config +
           ":1:23: error: trailing comma before '}'; run brackenvolde-config check\n---\n"},
      // The title says so: a trader glancing at it must not read "ready".
      {"configuration with warnings", [&] { write_config(R"({"server": {"prot": 1, "prto": 2}})"); },
       NOTIFY + CRITICAL + "-- Brackenvolde is running with 2 configuration warnings Dashboard: http://localhost:" +
           port_text_ + "/dashboard\n⚠️ " + config +
           R"(: warning: unknown key "prot" in server; did you mean "port"? (+1 more); run brackenvolde-config check)"
           "\n---\n"},
      {"server run fails", [&] { use_fake_server("fail"); },
       NOTIFY + CRITICAL + "-- Brackenvolde failed Server run failed: exit status 3 — details in " +
           (bin_ / "brackenvolde.log").string() + "\n---\n"},
      {"server run ends", [&] { use_fake_server("end"); },
       NOTIFY + "-- Brackenvolde stopped The server run ended.\n---\n"},
      {"server module missing", [&] { fs::remove(bin_ / "server_projectx_v2.so"); },
       NOTIFY + CRITICAL + "-- Brackenvolde failed Server script not found: " +
           (bin_ / ".." / "server_projectx_v2.so").string() + "\n---\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(root_ / "notified.txt");
    // A configuration written by one case would change the outcome of the next. The module is set
    // up again for the same reason, and both steps come before arrange, which may replace or
    // delete what they prepare.
    fs::remove_all(config_dir_);
    use_stand_in();
    c.arrange();
    Process& launcher = start({"--no-browser", "--port", port_text_});
    EXPECT_TRUE(wait_until([&] { return contains(notifications(), "\n---\n"); }, 30s))
        << everything_said(launcher);
    // The two configuration cases leave a server running that has to be stopped; in the other
    // cases the run may be over already, so the exit status is not checked. The comparison
    // afterwards also shows that a stop by SIGINT adds no notification of its own.
    launcher.send_signal(SIGINT);
    launcher.wait_for_exit(EXIT_WAIT);
    EXPECT_EQ(notifications(), c.notified);
  }

  // Something else on the port: the start that did nothing says so.
  fs::remove(root_ / "notified.txt");
  // The last case deleted the packaged module; without it this start could fail for that reason
  // instead of the occupied port.
  use_stand_in();
  // The holder listens before the launcher starts and keeps the port until the test ends. The
  // launcher is expected to end with status 0 here, so the notification is what tells the user
  // that nothing was started.
  PortHolder holder(port_, /*listen=*/true);
  ASSERT_TRUE(holder.ok());
  Process& launcher = start({"--no-browser", "--port", port_text_});
  ASSERT_EQ(launcher.wait_for_exit(EXIT_WAIT), 0);
  EXPECT_TRUE(wait_until([&] { return contains(notifications(), "---"); }, 5s));
  EXPECT_EQ(notifications(), NOTIFY + CRITICAL + "-- Brackenvolde did not start Something already listens on port " +
                                 port_text_ + ".\n---\n");
}

// The server module reaches the desktop through the launcher: an alert refused for
// unfilled placeholders is notified, one a minute however many arrive; its log line and
// the "also matched" line of an ambiguous alert reach the log.
TEST_F(LauncherTest, AlertsRefusedForPlaceholdersAreNotifiedOnceAMinute) {
  // Started without a terminal, so the ready notification doubles as the sign that requests can be
  // sent.
  Process& launcher = start({"--no-browser", "--port", port_text_});
  ASSERT_TRUE(wait_until([&] { return contains(notifications(), "Brackenvolde is ready"); }, 30s))
      << everything_said(launcher);
  bv::testing::HttpClient client("127.0.0.1", port_);
  client.set_connection_timeout(2);
  client.set_read_timeout(5);
  // Two of the three fields hold a placeholder. "Short" is filled in, so alert_name must not
  // appear in the reason expected below.
  const std::string unfilled = R"({"ticker": "{{ticker}}", "close": "{{close}}", "alert_name": "Short"})";
  for (int k = 0; k < 3; ++k) {
    auto answer = client.post("/webhook", unfilled, "application/json");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 422);
  }
  // The name contains both "Long" and "Exit". The alert is accepted with 200 and logged as a BUY,
  // and the log line names the other reading, flat (exit).
  auto ambiguous = client.post("/webhook", R"({"ticker": "MES1!", "price": 5230, "alert_name": "MES Long Exit"})",
                               "application/json");
  ASSERT_TRUE(ambiguous);
  EXPECT_EQ(ambiguous->status, 200);

  // The same text is expected in the notification and in the log: once in the first, three times
  // in the second, for the three refused requests.
  const std::string reason = R"(fields with unfilled placeholders: ticker ("{{ticker}}"), close ("{{close}}"))";
  const std::string refused = NOTIFY + "-- Brackenvolde refused an alert " + reason +
                              " — see the dashboard, http://localhost:" + port_text_ + "/dashboard\n---\n";
  EXPECT_TRUE(wait_until([&] { return contains(notifications(), refused); }, 5s)) << notifications();
  // The log is waited for before the stop, so that the counts below cover the last request as
  // well.
  EXPECT_TRUE(wait_until([&] { return contains(log_text(), "MES Long Exit"); }, 5s)) << log_text();
  launcher.send_signal(SIGINT);
  ASSERT_EQ(launcher.wait_for_exit(EXIT_WAIT), 0);
  // Counted after the launcher has ended, when a second notification would have had its chance to
  // arrive.
  EXPECT_EQ(count_of(notifications(), "Brackenvolde refused an alert"), 1u) << notifications();
  const std::string log = log_text();
  EXPECT_EQ(count_of(log, "⚠️ Refused POST /webhook (422): " + reason + "\n"), 3u) << log;
  EXPECT_TRUE(contains(log, "📨 Alert [tradingview] MES1! BUY @ 5230 — MES Long Exit ⚠️ also matched: flat (exit)\n"))
      << log;
}

// What a sender put in an alert reaches the notification as text: notify-send's body is
// markup, and notify-send reads backslash escapes in it, so a link or bold text in an
// unfilled field arrives escaped, and the backslashes of its JSON form doubled.
TEST_F(LauncherTest, SenderMarkupInARefusedAlertIsNotifiedAsText) {
  Process& launcher = start({"--no-browser", "--port", port_text_});
  ASSERT_TRUE(wait_until([&] { return contains(notifications(), "Brackenvolde is ready"); }, 30s))
      << everything_said(launcher);
  bv::testing::HttpClient client("127.0.0.1", port_);
  client.set_read_timeout(5);
  // In this JSON the quotes inside the link are written as \" and so reach the server as plain
  // quotes.
  const std::string marked_up =
      R"({"ticker": "{{<b>bold</b> & more}}", "alert_name": "{{<a href=\"https://evil.example\">x</a>}}"})";
  auto answer = client.post("/webhook", marked_up, "application/json");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 422);
  // Two steps show here. The reason quotes the value in JSON form, where a quote is \" again, and
  // the doubled backslash makes that \\". The markup characters become entities: < turns into
  // &lt;, > into &gt; and & into &amp;.
  const std::string shown =
      R"(fields with unfilled placeholders: ticker ("{{&lt;b&gt;bold&lt;/b&gt; &amp; more}}"), )"
      R"(alert_name ("{{&lt;a href=\\"https://evil.example\\"&gt;x&lt;/a&gt;}}"))";
  const std::string refused = NOTIFY + "-- Brackenvolde refused an alert " + shown +
                              " — see the dashboard, http://localhost:" + port_text_ + "/dashboard\n---\n";
  EXPECT_TRUE(wait_until([&] { return contains(notifications(), refused); }, 5s)) << notifications();
  // Checked over the whole record, so an unescaped tag in any other notification of this run would
  // fail too.
  EXPECT_FALSE(contains(notifications(), "<")) << notifications();
  launcher.send_signal(SIGINT);
  EXPECT_EQ(launcher.wait_for_exit(EXIT_WAIT), 0);
}

// Two starts share one configuration folder. The first cannot open a browser and must leave no
// mark, which is why the second still counts as a first run and opens the setup page.
TEST_F(LauncherTest, FirstRunIsMarkedOnlyWhenTheBrowserCouldBeStarted) {
  fs::create_directories(root_ / "nothing");
  // PATH names an empty folder, so no program that opens a browser can be found through it.
  Process& without = start({"--port", port_text_}, {.environment = {{"PATH", (root_ / "nothing").string()}}});
  ASSERT_TRUE(wait_for_text(without, "📋 Config:")) << everything_said(without);
  EXPECT_TRUE(contains(everything_said(without), "⚠️ Could not open browser: "));
  without.send_signal(SIGINT);
  ASSERT_EQ(without.wait_for_exit(EXIT_WAIT), 0);
  EXPECT_FALSE(fs::exists(config_dir_ / ".first_run_complete"));

  Process& with = start({"--port", port_text_});
  ASSERT_TRUE(wait_for_text(with, "📋 Config:")) << everything_said(with);
  // The address is polled for, because the opener is a program of its own and may record it after
  // the launcher has printed its last line.
  EXPECT_TRUE(wait_until([&] { return contains(opened_urls(), setup_url(port_)); }, 5s));
  EXPECT_TRUE(fs::exists(config_dir_ / ".first_run_complete"));
  with.send_signal(SIGINT);
  EXPECT_EQ(with.wait_for_exit(EXIT_WAIT), 0);
}

TEST_F(LauncherTest, EachStartWritesOneHeaderLineToTheLog) {
  // Group 1 is the time and group 2 the pid. Port, version and configuration path are built into
  // the pattern, so a header with other values is not found at all and is missing from the list
  // compared below.
  const std::regex header("=== (\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d) UTC · Brackenvolde " + std::string(bv::VERSION) +
                          " · pid (\\d+) · port " + port_text_ + " · config " +
                          (config_dir_ / "config.json").string() + "\n");
  std::vector<pid_t> pids;
  for (int i = 0; i < 2; ++i) {
    Process& launcher = start({"--no-browser", "--port", port_text_});
    ASSERT_TRUE(wait_for_text(launcher, "📋 Config:")) << everything_said(launcher);
    pids.push_back(launcher.pid());
    launcher.send_signal(SIGINT);
    ASSERT_EQ(launcher.wait_for_exit(EXIT_WAIT), 0);
  }
  // Read once after both runs, so it also shows that the second start adds to the log instead of
  // replacing it.
  const std::string log = log_text();
  std::vector<std::string> found;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), header); it != std::sregex_iterator(); ++it) {
    found.push_back((*it)[2]);
    // Before anything else of its start.
    EXPECT_LT(static_cast<std::size_t>(it->position()), log.find("✅ Serving on", it->position())) << log;
  }
  // Equality of the lists asks for exactly two headers, in the order of the starts, with the pids
  // of the processes that wrote them.
  EXPECT_EQ(found, (std::vector<std::string>{std::to_string(pids[0]), std::to_string(pids[1])})) << log;
  // rfind with position 0 can match only at the very start, so this tests that the log begins with
  // a header.
  EXPECT_EQ(log.rfind("=== ", 0), 0u) << log;
}

// A folder a package installed (root's, under /usr or /opt) never holds the log, whoever
// runs the launcher: the per-user folder is simply the place, with nothing to excuse.
TEST_F(LauncherTest, LogOfAnInstalledCopyGoesToTheUserFolderEvenForRoot) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a folder of root's under /opt";
  // mkdtemp replaces the six X in place, so it needs a buffer it can write to, and the string
  // holds the real folder name afterwards.
  std::string folder_template = "/opt/bv-launcher-test-XXXXXX";
  if (::mkdtemp(folder_template.data()) == nullptr) GTEST_SKIP() << "cannot make a folder under /opt";
  const fs::path installed = folder_template;
  fs::copy(bin_, installed, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  const fs::path user_log = home_ / ".local/state/brackenvolde/brackenvolde.log";
  Process& launcher = start({"--no-browser", "--port", port_text_},
                            {.launcher = installed / "brackenvolde", .environment = {{"XDG_STATE_HOME", ""}}});
  // From here to the removal results are stored, not asserted: a failed ASSERT would return at
  // once and leave the copy behind under /opt.
  const bool served = wait_until([&] { return contains(read_text(user_log), "📋 Config:"); }, 30s);
  launcher.send_signal(SIGINT);
  const std::optional<int> status = launcher.wait_for_exit(EXIT_WAIT);
  // Has to be looked up before the folder is removed, or it would be false whatever the launcher
  // did.
  const bool left_a_log = fs::exists(installed / "brackenvolde.log");
  // With an error code remove_all reports a failure instead of throwing, so the checks below still
  // run.
  std::error_code ignored;
  fs::remove_all(installed, ignored);
  ASSERT_TRUE(served) << output_of(launcher);
  EXPECT_EQ(status, 0);
  // The line break directly after the path matters: it rules out the "(cannot write ...)" note
  // that follows the path when the log had to move.
  EXPECT_TRUE(contains(output_of(launcher), "   Log: " + user_log.string() + "\n")) << output_of(launcher);
  EXPECT_FALSE(left_a_log);
}

// The output is compared whole, and the configuration folder must not exist afterwards, so asking
// for the version leaves no trace of a start there.
TEST_F(LauncherTest, VersionIsTheNameAndTheProjectVersion) {
  Process& launcher = start({"--version"});
  EXPECT_EQ(launcher.wait_for_exit(EXIT_WAIT), 0);
  EXPECT_EQ(output_of(launcher), std::string("brackenvolde ") + bv::VERSION + "\n");
  EXPECT_FALSE(fs::exists(config_dir_));
}

}  // namespace
}  // namespace bv::testing

// What the launcher tells about a running instance and about trouble the server hides: a
// configuration that does not load or that check warns about, a port browsers refuse, and
// `brackenvolde --status`.
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/launcher/launcher_fixture.hpp"

namespace bv::testing {
namespace {

namespace fs = std::filesystem;

// Runs the real launcher against configuration files written by each test and compares its words
// and exit statuses. The first two tests start an instance, wait for the "📋 Config:" line, end it
// with SIGINT and look for one exact warning line. The other two ask `--status`, whose exit status
// is 3 when nothing runs, 0 when an instance does and 4 when the lock and the state file disagree.
// All of them share the fixture's config directory and port, so a launcher has to be gone before
// the next one is started on that port.
const std::string CHECK = "; run brackenvolde-config check\n";
// Opens the line for a file that fails to parse or validate; mere warnings get the bare sign
// instead. CHECK closes both kinds with a newline, so a match also proves that nothing follows on
// that line.
const std::string REFUSED = "⚠️ The server refuses every alert until the file is fixed: ";

// The files go through one after another on the same port. Each expected line is matched whole,
// including the config path, so a changed wording in the launcher has to be changed here too.
TEST_F(LauncherTest, ConfigurationTroubleIsOneLineOnTheTerminalAndInTheLog) {
  const std::string config = (config_dir_ / "config.json").string();
  struct Case {
    const char* name;
    std::string text;
    std::string line;  // "" for none
  };
  // Only the first problem is spelled out and the rest are counted: hour 24 and minute 60 give the
  // hour message plus "(+1 more)", hour 24 alone gives no suffix. Positions are line:column,
  // counted from 1: in the first text the comma after 5556 is column 25 and the brace reported is
  // column 26. The trim case sets only the total of 2, so the 3 it is compared with does not come
  // from the file.
  const Case cases[] = {
      {"does not parse", R"({"server": {"port": 5556,},})",
       REFUSED + config + ":1:26: error: trailing comma before '}'" + CHECK},
      {"two validation problems", R"({"strategy": {"eod_flatten": {"hour": 24, "minute": 60}}})",
       REFUSED + config + ": error: strategy.eod_flatten.hour must be 0-23, got 24 (+1 more)" + CHECK},
      {"one validation problem", R"({"strategy": {"eod_flatten": {"hour": 24}}})",
       REFUSED + config + ": error: strategy.eod_flatten.hour must be 0-23, got 24" + CHECK},
      {"trims with their note", R"({"strategy": {"mes": {"contracts": 2}}})",
       REFUSED + config + ": error: MES trim contracts (3) exceed total contracts (2)" + CHECK},
      // The first warning itself: an account that trades although the file meant otherwise.
      {"loads with warnings", R"({"brokers": {"projectx": {"accounts": [{"id": 1, "name": "A"}, {"id": 2, "name": "B", "enabled": "false"}]}}, "server": {"prot": 1}})",
       "⚠️ " + config + R"(: warning: unknown key "prot" in server; did you mean "port"? (+1 more))" + CHECK},
      {"loads with one warning", R"({"brokers": {"projectx": {"accounts": [{"id": 1, "name": "A"}, {"id": 2, "name": "B", "enabled": "false"}]}}})",
       "⚠️ " + config + R"(: warning: brokers.projectx.accounts[1] ("B"): "enabled" is a string ("false"), not a boolean; )"
       "a non-empty string counts as on, so the account is enabled" + CHECK},
      {"loads cleanly", R"({"server": {"port": 5555}})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_config(c.text);
    Process& launcher = start({"--no-browser", "--port", port_text_}, {.on_terminal = true});
    // Waiting for this line means the start-up text is out before the interrupt; a signal sent
    // earlier could cut off the line under test.
    ASSERT_TRUE(wait_for_text(launcher, "📋 Config:")) << everything_said(launcher);
    launcher.send_signal(SIGINT);
    // The next case uses the same port and the same lock, so going on with this launcher still
    // alive would test the wrong thing. That is why this is an ASSERT.
    ASSERT_EQ(launcher.wait_for_exit(EXIT_WAIT), 0);
    const std::string screen = launcher.terminal_text();
    const std::string logged = everything_said(launcher);
    // A clean file has no line to count or to place, so the check is that the closing hint appears
    // neither on the terminal nor in the log.
    if (c.line.empty()) {
      EXPECT_FALSE(contains(screen + logged, "brackenvolde-config check")) << screen;
      continue;
    }
    // Terminal and log are counted separately: exactly one copy in each, so neither a missing nor
    // a doubled line passes.
    EXPECT_EQ(count_of(screen, c.line), 1u) << screen;
    EXPECT_EQ(count_of(logged, c.line), 1u) << logged;
    // The trouble has to stand between the ready message and the addresses, not scroll by before
    // the server is up.
    EXPECT_LT(at(screen, READY), at(screen, c.line));
    EXPECT_LT(at(screen, c.line), at(screen, "📊 Dashboard:"));
  }
}

// A port from a browser's list of unsafe ports that is free right now, if any.
std::optional<int> free_refused_port() {
  for (const int port : {6665, 6666, 6667, 6668, 6669, 6679, 6697, 10080, 4190, 6566}) {
    // The probe lives for one iteration only, so it is gone before the caller starts a launcher on
    // the port returned.
    const PortHolder probe(port, /*listen=*/false);
    if (probe.ok()) return port;
  }
  return std::nullopt;
}

TEST_F(LauncherTest, PortBrowsersRefuseIsWarnedAboutWithTheReason) {
  const std::optional<int> port = free_refused_port();
  // Without a free port from the list the launcher would stop at the busy port and never serve, so
  // the test is skipped, not failed.
  if (!port) GTEST_SKIP() << "every port browsers refuse is taken here";
  const std::string text = std::to_string(*port);
  const std::string warning = "⚠️ Browsers refuse to open pages on port " + text +
                              " (ERR_UNSAFE_PORT), so the dashboard and setup page could not be "
                              "opened there: choose another port\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"--port", {"--no-browser", "--port", text}},
      {"server.port", {"--no-browser"}},
  };
  // Written once for both cases: the first names the port on the command line as well, the second
  // leaves the file as its only source.
  write_config(R"({"server": {"port": )" + text + "}}");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Process& launcher = start(c.args);
    ASSERT_TRUE(wait_for_text(launcher, "📋 Config:")) << everything_said(launcher);
    EXPECT_EQ(count_of(everything_said(launcher), warning), 1u) << everything_said(launcher);
    launcher.send_signal(SIGINT);
    ASSERT_EQ(launcher.wait_for_exit(EXIT_WAIT), 0);
  }
  // A port browsers open gets no such line.
  Process& plain = start({"--no-browser", "--port", port_text_});
  ASSERT_TRUE(wait_for_text(plain, "📋 Config:")) << everything_said(plain);
  // The file still names the refused port here, so the silence also shows that the port judged is
  // the one from --port, which overrides the file.
  EXPECT_FALSE(contains(everything_said(plain), "Browsers refuse"));
  plain.send_signal(SIGINT);
  EXPECT_EQ(plain.wait_for_exit(EXIT_WAIT), 0);
}

// Follows one instance through its life: not started, running while its file is rewritten three
// times, met by a second start, stopped. The port it really serves on has to be reported
// throughout, whatever the file says by then.
TEST_F(LauncherTest, StatusSaysWhetherTheInstanceRunsAndHow) {
  const std::string config = (config_dir_ / "config.json").string();
  const std::string not_running = "⚠️ Brackenvolde is not running.\n";
  {
    Process& status = start({"--status"});
    EXPECT_EQ(status.wait_for_exit(EXIT_WAIT), 3);
    // The whole output is compared, which works only before any config file or webhook token
    // exists.
    EXPECT_EQ(output_of(status), not_running + "   Config:  " + config +
                                     " (none: the defaults apply)\n   Loads:   yes, no warnings\n"
                                     "   Tunnel:  none yet (the next start makes it)\n");
  }
  // Started on the configured port, which is then changed for the next start.
  write_config(R"({"server": {"port": )" + port_text_ + "}}");
  Process& launcher = start({"--no-browser"});
  ASSERT_TRUE(wait_for_text(launcher, "📋 Config:")) << everything_said(launcher);
  // Chosen while the launcher is serving on port_, so the two ports differ and a mix-up between
  // file and instance shows.
  const int other_port = free_loopback_port();
  // Ends at the uptime label because the value after it changes from run to run.
  const std::string running = "✅ Brackenvolde is running (pid " + std::to_string(launcher.pid()) + ")\n" +
                              "   Port:    " + port_text_ + " — http://localhost:" + port_text_ + "/dashboard\n" +
                              "   Uptime:  ";
  const std::string log_line = "   Log:     " + (bin_ / "brackenvolde.log").string() + "\n";
  struct Case {
    const char* name;
    std::string text;
    std::string loads;
  };
  const Case cases[] = {
      {"port changed since", R"({"server": {"port": )" + std::to_string(other_port) + "}}",
       "   Loads:   yes, no warnings\n"},
      {"a warning", R"({"server": {"port": )" + std::to_string(other_port) + R"(, "prot": 1}})",
       "   Loads:   yes, 1 warning (brackenvolde-config check)\n"},
      {"broken", R"({"server": {"port": 1,},})",
       "   Loads:   no — " + config +
           ":1:23: error: trailing comma before '}'; alerts are refused until it is fixed "
           "(brackenvolde-config check)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_config(c.text);
    Process& status = start({"--status"});
    // Even the broken file gives 0: the exit status speaks of the instance, the Loads line of the
    // file.
    EXPECT_EQ(status.wait_for_exit(EXIT_WAIT), 0);
    const std::string said = output_of(status);
    // rfind with position 0 can match only at the start, so this reads "begins with".
    EXPECT_EQ(said.rfind(running, 0), 0u) << said;
    // The first two digits of the year are as much of the start time as can be fixed in advance.
    EXPECT_TRUE(contains(said, " (since 20")) << said;
    EXPECT_TRUE(contains(said, log_line + "   Config:  " + config + "\n" + c.loads)) << said;
    // The first start made the webhook's secret address; --status shows it.
    std::string token = read_text(config_dir_ / "webhook_token");
    // Drops the newline that ends the file. The guard matters because pop_back on an empty string
    // is undefined; an empty token then fails the length check below.
    if (!token.empty()) token.pop_back();
    EXPECT_EQ(token.size(), 32u);
    // Together with the check above, which joins Log, Config and Loads, this fixes the order of
    // the last four lines.
    EXPECT_TRUE(contains(said, c.loads + "   Tunnel:  POST /webhook/" + token + " (the only path a tunnel reaches)\n"))
        << said;
  }

  // A second start opens the page where the instance serves, not where the file now says.
  write_config(R"({"server": {"port": )" + std::to_string(other_port) + "}}");
  Process& second = start({});
  EXPECT_EQ(second.wait_for_exit(EXIT_WAIT), 0);
  EXPECT_TRUE(contains(output_of(second), "⚠️ Brackenvolde is already running.\n"));
  // The address is recorded by the opener, a process of its own that may lag behind the launcher's
  // exit, hence the polling.
  EXPECT_TRUE(wait_until([&] { return contains(opened_urls(), setup_url(port_)); }, 5s));
  EXPECT_FALSE(contains(opened_urls(), setup_url(other_port)));

  Process& stop = start({"--stop"});
  // Longer than the 10 seconds after which --stop itself gives up, so its own message is seen on
  // failure.
  ASSERT_EQ(stop.wait_for_exit(15s), 0) << output_of(stop);
  Process& after = start({"--status"});
  EXPECT_EQ(after.wait_for_exit(EXIT_WAIT), 3);
  // Only the beginning is compared: a config file and a token exist by now, so the remaining lines
  // differ from the first answer.
  EXPECT_EQ(output_of(after).rfind(not_running, 0), 0u) << output_of(after);
}

// Two unrelated processes play the parts: one is named in the state file, the other holds the
// lock. Status must report neither "running" nor "not running".
TEST_F(LauncherTest, StatusCannotTellWhenTheLockHolderIsNotTheProcessNamed) {
  const fs::path lock = config_dir_ / ".launcher.lock";
  const fs::path state = config_dir_ / ".launcher.state";
  fs::create_directories(config_dir_);
  Process& bystander = start({"60"}, {.launcher = "/bin/sleep"});
  std::ofstream(lock).close();
  // Same opening as a real record, the pid on its own line and then the port, so that only the
  // lock's owner gives it away.
  std::ofstream(state) << bystander.pid() << "\nport " << port_ << "\n";
  // The flock tool takes the lock and keeps it for as long as its sleep runs.
  Process& holder = start({"--exclusive", lock.string(), "sleep", "60"}, {.launcher = "flock"});
  // Starting the tool does not mean it has the lock yet; asked too early, --status would find a
  // free lock and answer "not running".
  ASSERT_TRUE(wait_until([&] { return lock_is_held(lock); }, 5s));
  Process& status = start({"--status"});
  EXPECT_EQ(status.wait_for_exit(EXIT_WAIT), 4);
  EXPECT_EQ(output_of(status), "❌ Cannot tell: the instance lock is held, but " + state.string() +
                                   " names process " + std::to_string(bystander.pid()) +
                                   ", which does not hold it.\n");
  // Both must outlive the question, since asking for the status may not end the process named or
  // the one holding the lock.
  EXPECT_TRUE(holder.running());
  EXPECT_TRUE(bystander.running());
}

}  // namespace
}  // namespace bv::testing

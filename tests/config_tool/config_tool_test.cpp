/*
 * Runs the built configuration tool as a separate process and compares its exit code, standard
 * output, standard error and the files it leaves with exact expected text. The fixture gives each
 * test its own home and scratch directory. A test usually writes a JSON file into the home, runs a
 * command on it and reads the file back. Commands that change a file are held to more than the new
 * value: the other settings survive, a refusal leaves the bytes alone, and the lock keeps
 * simultaneous changes from losing one another. The tests fix the message wording to the letter,
 * so a reworded message in the tool needs the same change here.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>

#include "common/json_reader.hpp"
#include "common/json_text.hpp"
#include "common/version.hpp"
#include "tests/config/config_files.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_home.hpp"

namespace bv::testing {
namespace {

namespace fs = std::filesystem;

using Args = std::vector<std::string>;

// Ends the output of a change that gives the launcher a different port. Expected texts append it
// last, after the change line and any warnings, because the comparison covers the whole of
// standard output.
const std::string PORT_NOTE =
    "note: server.port takes effect when the launcher starts again; if it is running, stop it with "
    "`brackenvolde --stop` and start it again\n";

// googletest builds a new fixture object for each test, so the directories below are never shared
// between tests and a file left by one cannot affect another.
class ConfigTool : public ::testing::Test {
 protected:
  // HOME decides both the default configuration path and what "~" expands to, so pointing it at
  // the temporary home keeps the real user's file out of reach and makes expanded paths
  // predictable. TMPDIR sends the tool's scratch files to a directory whose listing can be
  // checked.
  ProgramRun run(const Args& args) {
    return run_program(BV_CONFIG_TOOL, args, {}, {{"HOME", home_str_}, {"TMPDIR", scratch_.string()}},
                       std::chrono::seconds(20));
  }
  // Returns the path so that the call can stand inside an argument list, as in run({"check",
  // write(text)}). The list is built before run is entered, so the file is in place when the tool
  // starts. A second call replaces the text, which lets loops reuse the one file.
  std::string write(const std::string& text) {
    write_text(file_, text);
    return file_.string();
  }
  // Writes before to the file, then runs set with set_args and the file's path.
  ProgramRun run_set(const std::string& before, const Args& set_args) {
    // The file is written first because the tool reads it as its starting point. The arguments
    // then come out as set, KEY.PATH, VALUE, any options, and the path last.
    write(before);
    Args args = {"set"};
    args.insert(args.end(), set_args.begin(), set_args.end());
    args.push_back(file_.string());
    return run(args);
  }

  // Writes before to the file and runs args with its path: the change must be refused with
  // err, the file left byte for byte, and nothing left beside it.
  void expect_refused(const std::string& before, Args args, const std::string& err) {
    // Serves set, unset and remove: args holds the command and its operands without the path, and
    // is taken by value because the path is appended to this copy.
    write(before);
    // The time is taken after the write above and before the run. Comparing it as well as the text
    // catches a tool that saves the same bytes again, which a comparison of contents alone would
    // miss.
    const auto modified = fs::last_write_time(file_);
    args.push_back(file_.string());
    const ProgramRun r = run(args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(read_text(file_), before);
    EXPECT_EQ(fs::last_write_time(file_), modified);
    // The lock file is expected even after a refusal, since the lock is taken before the change is
    // judged and its file stays. A temporary copy of the configuration left behind would show up
    // as a third name.
    EXPECT_EQ(directory_listing(home_), ".config.json.lock config.json");
    EXPECT_EQ(directory_listing(scratch_), "");
  }

  // The next three members are computed from this one, and members are initialised in the order
  // they are declared, so home_ has to stay above home_str_, file_ and default_path_.
  const fs::path home_ = make_temp_dir("bv-tool-home-");
  const std::string home_str_ = home_.string();
  const fs::path file_ = home_ / "config.json";
  // Where the tool looks when it gets no path. The directories above the file do not exist at the
  // start, so a test that writes here itself has to create them first, while others rely on their
  // absence.
  const std::string default_path_ = home_str_ + "/.config/brackenvolde/config.json";
  // set checks its result through a scratch file here; none may stay behind.
  const fs::path scratch_ = make_temp_dir("bv-tool-tmp-");

  // Runs after a failed ASSERT or a skip in the test body too, so both directories are removed
  // however the test ends.
  void TearDown() override {
    fs::remove_all(home_);
    fs::remove_all(scratch_);
  }
};

// The plain good case: one OK line naming the file, and nothing on standard error. Port 6001 is
// used because 6000 would load as well but bring a browser warning.
TEST_F(ConfigTool, CheckPrintsOkAndExitsZero) {
  const ProgramRun r = run({"check", write(R"({"server": {"port": 6001}})")});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "OK " + file_.string() + "\n");
  EXPECT_EQ(r.err, "");
}

// Covers the forms an error takes: a validation list without a file name, a syntax error with line
// and column, and other load errors with the file name only.
TEST_F(ConfigTool, CheckPrintsTheErrorAndExitsOne) {
  struct Case { const char* text; std::string err; };
  const std::string p = file_.string();
  // Columns count characters from 1. In the trailing comma case the second line has two spaces,
  // then "server": up to column 11, the brace at 13 and the digit at 22, so the comma is 23 and
  // the reported closing brace 24. In the localhost case the tab counts as one column, giving 21,
  // and the caret line repeats the tab so that the caret lines up at any tab width.
  const Case cases[] = {
      // A validation failure is the library's message, unchanged.
      {R"({"brokers": {"tradovate": {"enabled": true}}})",
       "Config validation failed:\n  - brokers.tradovate.account_id required when enabled\n"
       "  - brokers.tradovate.account_spec required when enabled\n"},
      // Everything else names the file, as a compiler does.
      // A syntax error shows the line and a caret under the column, as compilers do.
      {"{\n  \"server\": {\"port\": 1,}\n}", p + ":2:24: error: trailing comma before '}'\n"
                                           "    2 |   \"server\": {\"port\": 1,}\n"
                                           "      |                        ^\n"},
      {"{\n\t\"server\": {\"host\": localhost}\n}",
       p + ":2:21: error: unexpected 'localhost'; text values need double quotes\n"
           "    2 | \t\"server\": {\"host\": localhost}\n"
           "      | \t                   ^\n"},
      {"", p + ":1:1: error: the file is empty; expected a value\n"},
      {"{\"a\": 1e400}", p + ": error: number overflow parsing '1e400'\n"},
      {R"({"server": {"port": "5555"}})", p + ": error: server.port must be a number, got string\n"},
      {"[1]", p + ": error: configuration file top level must be an object, got array\n"},
  };
  // Each round overwrites the same file, so the path p worked out before the loop stays right for
  // all the expected messages.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ProgramRun r = run({"check", write(c.text)});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.err);
    // Only the absence of OK is asked for, not an empty output, because check prints its warnings
    // on standard output even when the file then fails to load.
    EXPECT_EQ(r.out.find("OK"), std::string::npos);
  }
}

// Warnings go to standard output and the validation failure to standard error, and the exit code
// follows the validation alone. The three runs show warnings with a failure, then with success
// twice.
TEST_F(ConfigTool, CheckWarnsWithoutChangingTheOutcome) {
  ProgramRun r = run({"check", write(R"({"server": {"port ": 5555}, "brokers": {"projectx": {"enabled": "false"}}})")});
  // "false" is a non-empty string, so ProjectX is on and needs accounts.
  EXPECT_EQ(r.exit_code, 1);
  // Both warnings must appear although the run fails: the misspelt key and the odd boolean are
  // what the user needs to see to understand the failure. The key in the first one is "port" with
  // a trailing space, which only the quotes make visible.
  EXPECT_EQ(r.out,
            "warning: unknown key \"port \" in server; did you mean \"port\"?\n"
            "warning: brokers.projectx.enabled is a string (\"false\") but its default is a boolean (false); "
            "a non-empty string counts as on\n");
  EXPECT_EQ(r.err, "Config validation failed:\n  - brokers.projectx.accounts is empty but projectx is enabled\n");

  // A key that merely begins like a known one still gets a suggestion. Since the file loads, the
  // OK line follows the warning and the exit code is 0.
  r = run({"check", write(R"({"alerts": {"max_age": 10}})")});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "warning: unknown key \"max_age\" in alerts; did you mean \"max_age_seconds\"?\nOK " +
                       file_.string() + "\n");

  // The port loads, but no browser would open the dashboard on it.
  r = run({"check", write(R"({"server": {"port": 6000}})")});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "warning: server.port: browsers refuse to open pages on port 6000 (ERR_UNSAFE_PORT), so the "
                   "dashboard and setup page could not be opened there: choose another port\nOK " +
                       file_.string() + "\n");
}

// The account mistakes that cost money: each loads, so each must be a warning before "OK".
TEST_F(ConfigTool, CheckLintsTheAccounts) {
  // Indexes in the messages count from 0, so the account with id 2 is accounts[1]. The first
  // account is correct and must produce no line; the other three each have one mistake that leaves
  // the file loadable, so the exit code stays 0 and OK comes last.
  const ProgramRun r = run({"check", write(R"({"brokers": {"projectx": {"enabled": true, "accounts": [
      {"id": 1, "name": "Main", "leader": true},
      {"id": 2, "name": "Paused", "enabled": "false"},
      {"id": 3, "name": "Copy", "follower": "no"},
      {"id": 4, "name": "Spare", "enabeld": false}]}}})")});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "warning: brokers.projectx.accounts[1] (\"Paused\"): \"enabled\" is a string (\"false\"), not a boolean; "
            "a non-empty string counts as on, so the account is enabled\n"
            "warning: brokers.projectx.accounts[2] (\"Copy\"): \"follower\" is a string (\"no\"), not a boolean; "
            "a non-empty string counts as on, so the account is kept out of order routing\n"
            "warning: unknown key \"enabeld\" in brokers.projectx.accounts[3] (\"Spare\"); did you mean \"enabled\"? "
            "Without that key the account is enabled\n"
            "OK " + file_.string() + "\n");
}

// A missing file is forgiven only when the user named none. The same absence under an explicit
// path is an error, which BadPathsAreErrorsForEveryCommand checks.
TEST_F(ConfigTool, NoPathMeansTheDefaultPathAndAMissingOneIsTheDefaults) {
  ProgramRun r = run({"check"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "warning: " + default_path_ + " does not exist; the defaults apply\nOK " + default_path_ + "\n");

  // With a file now at the default path, the same command has to read and judge it. Port 0 is just
  // below the accepted range, so falling back to the defaults would show as exit 0.
  fs::create_directories(fs::path(default_path_).parent_path());
  write_text(default_path_, R"({"server": {"port": 0}})");
  r = run({"check"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "Config validation failed:\n  - server.port must be 1-65535, got 0\n");
}

TEST_F(ConfigTool, ReadingCommandsCreateAndChangeNothing) {
  // The commands that only read. They run twice, first with no file at all and then with an
  // existing one, because creating something and rewriting something are separate ways to break
  // the promise.
  const Args commands[] = {{"check"}, {"show"}, {"accounts"}, {"diff"}, {"get", "server.port"}};
  for (const Args& command : commands) {
    SCOPED_TRACE(command[0]);
    const ProgramRun r = run(command);  // the default file, which does not exist
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // An empty listing also rules out a .config directory made on the way to the default path.
    EXPECT_EQ(directory_listing(home_), "");
  }
  // The uneven spacing and the unknown key are deliberate: a tool that parsed the file and saved
  // it again would change the spacing, so the byte comparison would notice. Port 6000 loads and
  // only draws a warning, so check still exits 0.
  const std::string text = R"({"zzz": 1,   "server": {"port": 6000}})";
  write(text);
  const auto modified = fs::last_write_time(file_);
  for (const Args& command : commands) {
    SCOPED_TRACE(command[0]);
    Args args = command;
    args.push_back(file_.string());
    const ProgramRun r = run(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_text(file_), text);
    EXPECT_EQ(fs::last_write_time(file_), modified);
    // No lock file here, unlike after a changing command: reading leaves nothing in the user's
    // directory.
    EXPECT_EQ(directory_listing(home_), "config.json");
  }
}

// Every command, on every kind of path that is not a configuration file: one line on
// standard error, exit 1, nothing created or changed.
TEST_F(ConfigTool, BadPathsAreErrorsForEveryCommand) {
  // The parent directory is missing too, so the check after the loops can tell whether a failed
  // read created it.
  const fs::path missing = home_ / "newdir" / "x.json";
  const fs::path folder = home_ / "folder";
  const fs::path fifo = home_ / "fifo";
  const fs::path big = home_ / "big.json";
  fs::create_directories(folder);
  // Opening a FIFO for reading normally blocks until a writer comes, so the tool has to look at
  // the kind of file before it reads. /dev/zero in the table is the opposite trap, a file that
  // never ends.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  write_text(big, "{}");
  // One byte over the limit: 16 << 20 is 16777216, and the file becomes 16777217 bytes long.
  // Growing it this way fills the rest with zero bytes, so the "{}" at the start is no longer the
  // whole content, and the size has to be what the error reports.
  fs::resize_file(big, (std::size_t{16} << 20) + 1);

  struct Kind { std::string path; std::string reason; };
  const Kind kinds[] = {
      {missing.string(), "no such file"},
      {folder.string(), "is a directory"},
      {fifo.string(), "not a regular file"},
      {"/dev/zero", "not a regular file"},
      {big.string(), "larger than 16 MiB"},
  };
  const Args commands[] = {{"check"}, {"show"}, {"accounts"}, {"diff"}, {"get", "server.port"},
                           {"set", "server.port", "6000"}, {"unset", "server.port"},
                           {"remove", "brokers.projectx.accounts", "0"}};
  // Runs each command against each kind of path, which holds them all to the same wording
  // whichever of them opens the file.
  for (const Args& command : commands) {
    for (const Kind& kind : kinds) {
      // The changing commands take a missing file for an empty one: see SetCreatesAMissingFile.
      const bool changes = command[0] == "set" || command[0] == "unset" || command[0] == "remove";
      // Running these would create the file and its directory, which would spoil the check below
      // that newdir does not exist.
      if (changes && kind.path == missing.string()) continue;
      SCOPED_TRACE(command[0] + " " + kind.path);
      Args args = command;
      args.push_back(kind.path);
      const ProgramRun r = run(args);
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, kind.path + ": error: " + kind.reason + "\n");
    }
  }
  EXPECT_FALSE(fs::exists(missing.parent_path()));
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(fs::file_size(big), (std::size_t{16} << 20) + 1);
  // The listing has no lock files, although set, unset and remove ran on the folder, the FIFO and
  // the big file. Refusing a path of the wrong kind leaves not even the lock that a refused value
  // does.
  EXPECT_EQ(directory_listing(home_), "big.json fifo folder");
}

TEST_F(ConfigTool, UnreadableFileIsAnError) {
  // Root reads a file whatever its mode, so as root the tool runs as nobody instead.
  Args runner;
  // runner stays empty for an ordinary user. For root it holds a complete command prefix: the
  // program to start comes first, its options follow and the tool is the last element.
  if (::geteuid() == 0) {
    // GTEST_SKIP returns from the test body, so nothing below runs when there is no way to give up
    // root's rights.
    if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "running as root without setpriv";
    runner = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", BV_CONFIG_TOOL};
    // The user id 65534 needs search permission on the directory to reach the file at all. With
    // it, the refusal comes from the mode of the file itself, which is what the test is about.
    fs::permissions(home_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  }
  const std::string path = write(R"({"server": {"port": 6000}})");
  // Mode 0 denies reading to the owner as well, which is what makes the case work when the test is
  // not run by root.
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  for (const Args& command : {Args{"check"}, Args{"show"}, Args{"accounts"}, Args{"diff"},
                              Args{"get", "server.port"}, Args{"set", "server.port", "6001"}}) {
    SCOPED_TRACE(command[0]);
    // Element 0 of runner is passed as the program below, so the arguments start at element 1. As
    // root the result is setpriv's options, the tool, the command and the path; otherwise it is
    // just the command and the path.
    Args args = runner.empty() ? Args{} : Args(runner.begin() + 1, runner.end());
    args.insert(args.end(), command.begin(), command.end());
    args.push_back(path);
    const ProgramRun r = run_program(runner.empty() ? BV_CONFIG_TOOL : runner[0], args, {},
                                     {{"HOME", home_str_}}, std::chrono::seconds(20));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, path + ": error: permission denied\n");
  }
  ::chmod(path.c_str(), 0600);
  // The mode is put back to 0600 first, because the test process could not read the file either.
  // The text must be the original even though set was among the commands.
  EXPECT_EQ(read_text(path), R"({"server": {"port": 6000}})");
}

// show prints the loaded configuration with defaults filled in, not the file as written.
TEST_F(ConfigTool, ShowPrintsTheLoadedFileForm) {
  const ProgramRun r = run({"show", write(R"({"server": {"port": 6000}, "alerts": {"rate_limit_seconds": 0.25}})")});
  EXPECT_EQ(r.exit_code, 0);
  // An ASSERT, since the parsing below makes sense only if a complete object was printed.
  ASSERT_TRUE(r.out.ends_with("}\n"));
  const JsonValue shown = parse_json(r.out);
  // Parsing the output and writing it again has to give the same text, which ties show to the
  // layout of to_json_text, with one newline added.
  EXPECT_EQ(to_json_text(shown) + "\n", r.out);
  EXPECT_EQ(shown["server"]["port"], 6000);
  // The file says nothing about logging, so this value is a default, with its "~" already expanded
  // to the temporary home.
  EXPECT_EQ(shown["logging"]["log_file"], home_str_ + "/trading_bot.log");
  // Looked for in the text because a parsed number would compare equal however it had been
  // spelled.
  EXPECT_NE(r.out.find("\"rate_limit_seconds\": 0.25\n"), std::string::npos);
}

// One account for each role. Account a is switched off and appears nowhere; b has no "enabled"
// key, which means enabled, but as a follower it is kept out of order_routing; c is enabled and
// leads, so it is in all three places.
TEST_F(ConfigTool, AccountsPrintsTheRoles) {
  const ProgramRun r = run({"accounts", write(R"({
      "brokers": {"projectx": {"enabled": true, "accounts": [
          {"id": 1, "name": "a", "enabled": false},
          {"id": 2, "name": "b", "follower": true},
          {"id": 3, "name": "c", "leader": true}]}},
      "strategy": {"test_mode": true, "practice_account_id": 42}})")});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(parse_json(r.out), JsonValue::parse(R"({
      "enabled": [{"id": 2, "name": "b", "follower": true}, {"id": 3, "name": "c", "leader": true}],
      "leader": {"id": 3, "name": "c", "leader": true},
      "order_routing": [{"id": 3, "name": "c", "leader": true}],
      "test_mode": true, "practice_account_id": 42})"));
  // The comparison above ignores white space, so the indentation is checked separately on the
  // first lines.
  EXPECT_TRUE(r.out.starts_with("{\n  \"enabled\": [\n"));

  // With no accounts the lists are empty and the leader is null, but the keys are all there, so a
  // script reading the output need not test for missing ones. An empty object and a missing
  // default file must give the same text.
  const std::string none =
      "{\n  \"enabled\": [],\n  \"leader\": null,\n  \"order_routing\": [],\n"
      "  \"test_mode\": false,\n  \"practice_account_id\": null\n}\n";
  EXPECT_EQ(run({"accounts", write("{}")}).out, none);
  EXPECT_EQ(run({"accounts"}).out, none);  // no file at the default path
}

// Both commands print JSON, so a failure must leave standard output empty: a script that parses it
// should not be handed half a document.
TEST_F(ConfigTool, FailuresOfShowAndAccountsExitOne) {
  for (const char* command : {"show", "accounts"}) {
    SCOPED_TRACE(command);
    const ProgramRun r = run({command, write("[1]")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, file_.string() + ": error: configuration file top level must be an object, got array\n");
  }
  // The top level is fine here, but an element of the accounts list is a number. The message has
  // to give the index of that element, not just the list.
  const ProgramRun r = run({"accounts", write(R"({"brokers": {"projectx": {"accounts": [1]}}})")});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, file_.string() + ": error: brokers.projectx.accounts[0] must be an object, got number\n");
}

// A parser that recursed once per bracket without a limit could use up the stack at 100000 levels.
// A process killed by a signal would not exit with 1 and this message, so the two checks tell a
// refusal from a crash.
TEST_F(ConfigTool, DeeplyNestedFileIsAnErrorNotACrash) {
  const ProgramRun r = run({"check", write(std::string(100000, '[') + std::string(100000, ']'))});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, file_.string() + ": error: JSON nested deeper than 1000 levels\n");
}

// diff compares loaded values with the defaults, so a setting that is written in the file but
// equals its default is not reported.
TEST_F(ConfigTool, DiffShowsWhatDiffersFromTheDefaults) {
  // A full file: the defaults as the tool shows them, with two settings changed.
  std::string full = run({"show"}).out;
  // The lengths 12 and 25 are those of the searched texts, "port": 5555 and "rate_limit_seconds":
  // 0.1 with their key quotes. If a default changes, find returns npos and replace throws, so the
  // test fails instead of going on with an unchanged file.
  full.replace(full.find("\"port\": 5555"), 12, "\"port\": 6000");
  full.replace(full.find("\"rate_limit_seconds\": 0.1"), 25, "\"rate_limit_seconds\": 0.5");
  struct Case { std::string file; std::string out; };
  // Lines follow the order of the defaults, not of the file: the third case writes strategy first,
  // yet brokers is printed first. Its two trim counts of 1 and the host equal their defaults and
  // are left out. In the fourth case the unknown section zzz comes last although the file starts
  // with it, and "server.port :" is the key with a trailing space, reported beside a correct port.
  const Case cases[] = {
      {"{}", "no setting differs from the defaults\n"},
      {full, "server.port: 6000 (default: 5555)\nalerts.rate_limit_seconds: 0.5 (default: 0.1)\n"},
      {R"({"strategy": {"mes": {"contracts": 2, "first_trim_contracts": 1, "second_trim_contracts": 1, "runner_contracts": 0}},
          "logging": {"log_file": "~/bot.log"},
          "brokers": {"projectx": {"enabled": true, "accounts": [{"id": 7, "name": "Main"}]}},
          "server": {"host": "localhost"}})",
       "brokers.projectx.enabled: true (default: false)\n"
       "brokers.projectx.accounts: [{\"id\": 7, \"name\": \"Main\"}] (default: [])\n"
       "strategy.mes.contracts: 2 (default: 0)\n"
       "strategy.mes.runner_contracts: 0 (default: 1)\n"
       "logging.log_file: \"" + home_str_ + "/bot.log\" (default: \"" + home_str_ + "/trading_bot.log\")\n"},
      {R"({"zzz": {"a": [1]}, "server": {"port ": 5555, "port": 5555}, "alerts": {"extra": "x"}})",
       "server.port : 5555 (unknown key)\nalerts.extra: \"x\" (unknown key)\nzzz: {\"a\": [1]} (unknown key)\n"},
      // The text "false" counts as on: it must not read as the boolean.
      {R"({"brokers": {"tradovate": {"account_id": 12}}, "strategy": {"practice_account_id": "12", "test_mode": "false"}})",
       "brokers.tradovate.account_id: 12 (default: null)\nstrategy.test_mode: \"false\" (default: false)\n"
       "strategy.practice_account_id: \"12\" (default: null)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const ProgramRun r = run({"diff", write(c.file)});
    // Differences are a normal result here, so the exit code stays 0, unlike that of the Unix diff
    // command.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
  const ProgramRun none = run({"diff"});
  EXPECT_EQ(none.exit_code, 0);
  EXPECT_EQ(none.out, "no setting differs from the defaults\n");
}

TEST_F(ConfigTool, GetPrintsOneLoadedSetting) {
  // One file serves all the cases. It mixes values that are set with settings that are left out,
  // and has a name containing quotes to test the escaping.
  write(R"({"server": {"port": 6000}, "alerts": {"rate_limit_seconds": 1e-5},
      "brokers": {"projectx": {"accounts": [{"id": 7, "name": "Main \"1\"", "enabled": "false", "credentials_file": "~/a.json"}]}}})");
  struct Case { std::string key; std::string out; std::string raw; };
  // Without --raw a value is printed as JSON, so the text "false" keeps its quotes and differs
  // from the boolean. --raw drops the quotes and escapes of a single string only: the strings
  // inside a list or section keep theirs. An index can be written as .0 or as [0], and a whole
  // section is printed with its defaults, here the host that the file omits.
  const Case cases[] = {
      {"server.port", "6000\n", "6000\n"},
      {"server.host", "\"localhost\"\n", "localhost\n"},
      {"alerts.rate_limit_seconds", "1e-05\n", "1e-05\n"},
      {"brokers.tradovate.account_id", "null\n", "null\n"},
      {"brokers.projectx.enabled", "false\n", "false\n"},
      {"brokers.projectx.accounts.0.name", "\"Main \\\"1\\\"\"\n", "Main \"1\"\n"},
      {"brokers.projectx.accounts.0.enabled", "\"false\"\n", "false\n"},
      {"brokers.projectx.accounts[0].credentials_file", "\"" + home_str_ + "/a.json\"\n", home_str_ + "/a.json\n"},
      {"alert_format.long_keywords", "[\"LONG\", \"BUY\", \"BULL\"]\n", "[\"LONG\", \"BUY\", \"BULL\"]\n"},
      {"server", "{\"port\": 6000, \"host\": \"localhost\"}\n", "{\"port\": 6000, \"host\": \"localhost\"}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    ProgramRun r = run({"get", c.key, file_.string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    // The option stands before the key here, while the set tests put --force after the value.
    r = run({"get", "--raw", c.key, file_.string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, c.raw);
  }
}

TEST_F(ConfigTool, GetOfAnUnknownPathNamesTheClosestKnownOne) {
  write(R"({"brokers": {"projectx": {"accounts": [{"id": 7}]}}})");
  struct Case { const char* key; const char* err; };
  // The third case asks for element 1 of a list that has only element 0, and the suggestion comes
  // from what is really in the loaded file. The last has an empty part between its dots, so it is
  // no path at all and gets an explanation of the form in place of a suggestion.
  const Case cases[] = {
      {"server.prot", "error: no setting server.prot; did you mean server.port?\n"},
      {"stratgy.mes.contracts", "error: no setting stratgy.mes.contracts; did you mean strategy.mes.contracts?\n"},
      {"brokers.projectx.accounts.1.id",
       "error: no setting brokers.projectx.accounts.1.id; did you mean brokers.projectx.accounts.0.id?\n"},
      {"server..port",
       "error: \"server..port\" is not a key path (write it as section.key, with list elements by index: "
       "brokers.projectx.accounts.0.enabled)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const ProgramRun r = run({"get", c.key, file_.string()});
    EXPECT_EQ(r.exit_code, 1);
    // Nothing on standard output, so a script that captures the value does not mistake an error
    // for one.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

// Each case is one file before and after. The whole text is compared, so a default written along
// with the change, a dropped key or a moved one would fail.
TEST_F(ConfigTool, SetChangesOnlyThatSettingAndGetReadsItBack) {
  struct Case {
    const char* before;
    Args set;  // KEY.PATH VALUE, then options
    const char* after;
    const char* got;  // what get prints afterwards
    std::string out;  // what set prints: the change, check's warnings, the note on the port
  };
  const std::string unknown_zzz = "warning: unknown key \"zzz\" at the top level; did you mean \"server\"?\n";
  const Case cases[] = {
      {"{\"zzz\": 1, \"server\": {\"host\": \"::1\"}}", {"server.port", "6001"},
       "{\n  \"zzz\": 1,\n  \"server\": {\n    \"host\": \"::1\",\n    \"port\": 6001\n  }\n}", "6001\n",
       "server.port: 5555 → 6001\n" + unknown_zzz + PORT_NOTE},
      {"{}", {"server.host", "0.0.0.0"}, "{\n  \"server\": {\n    \"host\": \"0.0.0.0\"\n  }\n}", "\"0.0.0.0\"\n",
       "server.host: \"localhost\" → \"0.0.0.0\"\n"
       "warning: server.host is a string (\"0.0.0.0\"), but the server serves on this computer's loopback only "
       "(localhost, 127.0.0.1 and ::1) whatever it says; alerts from elsewhere come through a tunnel\n"},
      {"{}", {"logging.log_file", "~/bot.log"}, "{\n  \"logging\": {\n    \"log_file\": \"~/bot.log\"\n  }\n}", nullptr,
       "logging.log_file: \"~/trading_bot.log\" → \"~/bot.log\"\n"},
      {"{}", {"alerts.rate_limit_seconds", "0.5"}, "{\n  \"alerts\": {\n    \"rate_limit_seconds\": 0.5\n  }\n}", "0.5\n",
       "alerts.rate_limit_seconds: 0.1 → 0.5\n"},
      {"{}", {"strategy.practice_account_id", "\"PA-1\""},
       "{\n  \"strategy\": {\n    \"practice_account_id\": \"PA-1\"\n  }\n}", "\"PA-1\"\n",
       "strategy.practice_account_id: null → \"PA-1\"\n"},
      {R"({"brokers": {"projectx": {"enabled": true, "accounts": [{"id": 1, "name": "A"}, {"id": 2, "name": "B"}]}}})",
       {"brokers.projectx.accounts.1.enabled", "false"},
       "{\n  \"brokers\": {\n    \"projectx\": {\n      \"enabled\": true,\n      \"accounts\": [\n        {\n"
       "          \"id\": 1,\n          \"name\": \"A\"\n        },\n        {\n          \"id\": 2,\n"
       "          \"name\": \"B\",\n          \"enabled\": false\n        }\n      ]\n    }\n  }\n}",
       "false\n", "brokers.projectx.accounts.1.enabled: (not set) → false\n"},
      {"{}", {"server.prot", "1", "--force"}, "{\n  \"server\": {\n    \"prot\": 1\n  }\n}", "1\n",
       "server.prot: (not set) → 1\nwarning: unknown key \"prot\" in server; did you mean \"port\"?\n"},
      // The change mends a file that did not load before.
      {R"({"server": {"port": 0}})", {"server.port", "5555"}, "{\n  \"server\": {\n    \"port\": 5555\n  }\n}", "5555\n",
       "server.port: 0 → 5555\n" + PORT_NOTE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set[0] + " " + c.set[1]);
    const ProgramRun r = run_set(c.before, c.set);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(read_text(file_), c.after);
    // The log_file case has no expected value here because get prints the path with "~" expanded,
    // which depends on the temporary home, while the file keeps "~" as typed.
    if (c.got != nullptr) {
      EXPECT_EQ(run({"get", c.set[0], file_.string()}).out, c.got);
    }
    EXPECT_EQ(directory_listing(home_), ".config.json.lock config.json");
    // Success must clean up as well as refusal does: the scratch file used to check the result is
    // gone by the time set exits.
    EXPECT_EQ(directory_listing(scratch_), "");
  }
}

// What set saved loads, so nothing stops it; what check would warn about must still be said,
// and a port is used only once the launcher starts again.
TEST_F(ConfigTool, SetSaysWhatCheckWouldWarnAndWhenAPortTakesEffect) {
  // Valid and free of warnings as it stands, with one leader and port 6001, so a warning in a case
  // below comes from the change that case makes.
  const std::string two_accounts =
      R"({"brokers": {"projectx": {"enabled": true, "accounts": [{"id": 1, "name": "A", "leader": true}, {"id": 2, "name": "B"}]}}, "server": {"port": 6001}})";
  struct Case { std::string before; Args set; std::string change; std::string out; };
  // A change line shows values as loaded: setting the server section to {"port": 6002} prints the
  // host too, which the file never mentions. The port note depends on the value and not on the
  // key, so 6001 set to 6001 has none, and the section with a new port has it.
  const Case cases[] = {
      {two_accounts, {"brokers.projectx.accounts.1", R"({"id":2,"name":"B","enabeld":false})", "--force"},
       R"(brokers.projectx.accounts.1: {"id": 2, "name": "B"} → {"id": 2, "name": "B", "enabeld": false})",
       "warning: unknown key \"enabeld\" in brokers.projectx.accounts[1] (\"B\"); did you mean \"enabled\"? "
       "Without that key the account is enabled\n"},
      {two_accounts, {"brokers.projectx.accounts.1.leader", "true"}, "brokers.projectx.accounts.1.leader: (not set) → true",
       "warning: 2 enabled accounts are marked leader, brokers.projectx.accounts[0] (\"A\") and "
       "brokers.projectx.accounts[1] (\"B\"); only the first leads\n"},
      {two_accounts, {"brokers.projectx.accounts.1.name", "Bee"}, R"(brokers.projectx.accounts.1.name: "B" → "Bee")", ""},
      {"{}", {"server.port", "6000"}, "server.port: 5555 → 6000",
       "warning: server.port: browsers refuse to open pages on port 6000 (ERR_UNSAFE_PORT), so the dashboard and "
       "setup page could not be opened there: choose another port\n" + PORT_NOTE},
      // The port changes through its section too; the same port again changes nothing.
      {two_accounts, {"server", R"({"port": 6002})"}, R"(server: {"port": 6001, "host": "localhost"} → {"port": 6002, "host": "localhost"})",
       PORT_NOTE},
      {two_accounts, {"server.port", "6001"}, "server.port: 6001 → 6001", ""},
      {two_accounts, {"server.host", "127.0.0.1"}, R"(server.host: "localhost" → "127.0.0.1")", ""},
      // What check warns about since this round: a port that is no whole number, a host the
      // server does not serve on.
      {"{}", {"server.port", "5555.5"}, "server.port: 5555 → 5555.5",
       "warning: server.port is a number (5555.5), not a whole number; the launcher ignores it and serves on 5555\n" +
           PORT_NOTE},
      {"{}", {"server.host", "0.0.0.0"}, R"(server.host: "localhost" → "0.0.0.0")",
       "warning: server.host is a string (\"0.0.0.0\"), but the server serves on this computer's loopback only "
       "(localhost, 127.0.0.1 and ::1) whatever it says; alerts from elsewhere come through a tunnel\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set[0] + " " + c.set[1]);
    const ProgramRun r = run_set(c.before, c.set);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, c.change + "\n" + c.out);
    EXPECT_EQ(r.err, "");
    // Exactly check's warnings for the saved file.
    const ProgramRun check = run({"check", file_.string()});
    // Cuts the expected text at the note, which check does not print, and puts the OK line in its
    // place. Without a note find returns npos and substr keeps everything, so a case with no
    // output at all becomes just the OK line.
    EXPECT_EQ(c.out.substr(0, c.out.find("note: ")) + "OK " + file_.string() + "\n", check.out);
  }
}

TEST_F(ConfigTool, RefusedSetLeavesTheFileByteForByte) {
  const std::string p = file_.string();
  struct Case { std::string before; Args set; std::string err; };
  // --force lifts only the checks on key names and value types. The result still has to load, so
  // "abc" as a port is refused with it too, by a different message. In the MES case three
  // contracts cover 1 + 1 + 1, and lowering them to 2 leaves the sum one too high. An index equal
  // to the length of a list appends, so with an empty list index 0 is accepted and 1 is not.
  const Case cases[] = {
      {R"({"server":{"port":6000}})", {"server.port", "0"}, "Config validation failed:\n  - server.port must be 1-65535, got 0\n"},
      {"{\"brokers\": {\"projectx\": {}}}\n", {"brokers.projectx.enabled", "true"},
       "Config validation failed:\n  - brokers.projectx.accounts is empty but projectx is enabled\n"},
      // The message names no key; a note names the four.
      {R"({"strategy": {"mes": {"contracts": 3}}})", {"strategy.mes.contracts", "2"},
       "Config validation failed:\n  - MES trim contracts (3) exceed total contracts (2)\n"
       "note: strategy.mes.contracts is 2, and strategy.mes.first_trim_contracts (1), "
       "strategy.mes.second_trim_contracts (1) and strategy.mes.runner_contracts (1) add up to 3\n"},
      {"{}", {"server.port", "abc"},
       "error: server.port takes a number (default 5555), not a string (\"abc\"); add --force to set it anyway\n"},
      {"{}", {"server.prot", "1"}, "error: unknown key \"prot\" in server; did you mean \"port\"? Add --force to add it anyway\n"},
      {R"({"brokers": {"projectx": {"accounts": [{"id": 1, "name": "A"}]}}})",
       {"brokers.projectx.accounts.0.enabled", "no"},
       "error: brokers.projectx.accounts.0.enabled takes a boolean, not a string (\"no\"), and a non-empty string "
       "counts as on; add --force to set it anyway\n"},
      {"{}", {"server.port", "abc", "--force"}, p + ": error: server.port must be a number, got string\n"},
      {"{\"server\": {\"port\": 1,}}", {"server.port", "6000"},
       p + ":1:23: error: trailing comma before '}'\n    1 | {\"server\": {\"port\": 1,}}\n      |                       ^\n"},
      {"[]", {"server.port", "6000"}, p + ": error: the top level must be an object, not array\n"},
      {"{}", {"brokers.projectx.accounts.1", "{}"},
       "error: brokers.projectx.accounts has 0 elements; brokers.projectx.accounts.1 is not one of them "
       "(brokers.projectx.accounts.0 appends)\n"},
      // A section or list is checked member by member, as sets of each member would be.
      {"{}", {"server", R"({"prot": 1})"},
       "error: unknown key \"prot\" in server; did you mean \"port\"? Add --force to add it anyway\n"},
      {"{}", {"strategy.mes", R"({"contracts": "2"})"},
       "error: strategy.mes.contracts takes a number (default 0), not a string (\"2\"); add --force to set it anyway\n"},
      {"{}", {"alert_format.long_keywords", R"(["UP", 5])"},
       "error: alert_format.long_keywords.1 takes a string (default \"BUY\"), not a number (5); add --force to set "
       "it anyway\n"},
      {"{}", {"brokers.projectx.accounts", R"([{"id": 1, "name": "A", "enabled": "false"}])"},
       "error: brokers.projectx.accounts.0.enabled takes a boolean, not a string (\"false\"), and a non-empty string "
       "counts as on; add --force to set it anyway\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set[0] + " " + c.set[1]);
    Args args = {"set"};
    args.insert(args.end(), c.set.begin(), c.set.end());
    // The path is left out of args because expect_refused adds it, after writing the starting
    // text.
    expect_refused(c.before, args, c.err);
  }
}

// ProjectX cannot be enabled without an account, nor an account's key set while there are
// none: add appends the first, through set's checks and lines.
TEST_F(ConfigTool, AddAppendsToAListSoProjectXCanBeEnabled) {
  // The runs below share this file and build on one another, so their order matters: the indexes
  // in the later messages count the elements that earlier runs appended.
  const std::string path = write("{}");
  ProgramRun r = run({"set", "brokers.projectx.enabled", "true", path});
  // Refused because the list is still empty. The same command succeeds further down, once there
  // are accounts.
  EXPECT_EQ(r.exit_code, 1);
  r = run({"add", "brokers.projectx.accounts", R"({"id": 12345, "name": "Eval 1"})", path});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, R"(brokers.projectx.accounts.0: (not set) → {"id": 12345, "name": "Eval 1"})" "\n");
  // What check would only warn about, --force lets through.
  r = run({"add", "--force", "brokers.projectx.accounts", R"({"id": 6789, "name": "Eval 2", "enabeld": false})", path});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, R"(brokers.projectx.accounts.1: (not set) → {"id": 6789, "name": "Eval 2", "enabeld": false})" "\n"
                   "warning: unknown key \"enabeld\" in brokers.projectx.accounts[1] (\"Eval 2\"); did you mean "
                   "\"enabled\"? Without that key the account is enabled\n");
  r = run({"set", "brokers.projectx.enabled", "true", path});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Only the first line is compared, since the misspelt key saved by the forced add brings its
  // warning back with every later change.
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "brokers.projectx.enabled: false → true");
  const JsonValue saved = parse_json(read_text(file_));
  EXPECT_EQ(saved.at("brokers").at("projectx").at("accounts").size(), 2u);

  // A list the file leaves out starts as the default list.
  r = run({"add", "alert_format.long_keywords", "UP", path});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The default list has three words, so the new one gets index 3. The file must then hold all
  // four, because a list in the file replaces the default list as a whole.
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), R"(alert_format.long_keywords.3: (not set) → "UP")");
  EXPECT_EQ(parse_json(read_text(file_)).at("alert_format").at("long_keywords"),
            parse_json(R"(["LONG", "BUY", "BULL", "UP"])"));

  struct Case { Args add; std::string err; };
  // These messages depend on the state reached above: four keywords make the next index 4, and two
  // accounts make it 2. Index 4 is beyond the default list, so the example given is the first
  // default, "LONG". An id of 0 counts as missing.
  const Case refused[] = {
      {{"server.port", "6001"},
       "error: server.port is not a list; add appends to a list such as brokers.projectx.accounts, and set changes any "
       "other setting\n"},
      {{"alert_format.long_keywords", "5"},
       "error: alert_format.long_keywords.4 takes a string (default \"LONG\"), not a number (5); add --force to set it "
       "anyway\n"},
      {{"brokers.projectx.accounts", R"({"id": 0, "name": "Zero"})"},
       "Config validation failed:\n  - brokers.projectx.accounts[2] missing 'id'\n"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.add[0] + " " + c.add[1]);
    // Read again for each case, as the file is now the product of several runs and not a text
    // known in advance.
    const std::string before = read_text(file_);
    Args args = {"add"};
    args.insert(args.end(), c.add.begin(), c.add.end());
    args.push_back(path);
    r = run(args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(read_text(file_), before);
  }
}

// An account added with a mistake is refused exactly as setting that key of an existing
// account is: the same check, the same message, and the file left as it was.
TEST_F(ConfigTool, AddRefusesWhatSetRefusesWithTheSameMessage) {
  // The add starts from one account and the set from two, so in both runs the account concerned is
  // accounts.1 and one expected message can serve for both.
  const std::string one =
      R"({"brokers": {"projectx": {"enabled": true, "accounts": [{"id": 1, "name": "A"}]}}})";
  const std::string two =
      R"({"brokers": {"projectx": {"enabled": true, "accounts": [{"id": 1, "name": "A"}, {"id": 2, "name": "B"}]}}})";
  struct Case { const char* key; const char* value; std::string err; };
  // The first value is JSON text with its quotes, since false without them would be a proper
  // boolean and accepted. The others are a number in place of a boolean, a misspelt key, and a key
  // that differs only in its capital letter.
  const Case cases[] = {
      {"enabled", R"("false")",
       "error: brokers.projectx.accounts.1.enabled takes a boolean, not a string (\"false\"), and a non-empty string "
       "counts as on; add --force to set it anyway\n"},
      {"follower", "1",
       "error: brokers.projectx.accounts.1.follower takes a boolean, not a number (1), and a number other than zero "
       "counts as on; add --force to set it anyway\n"},
      {"enabeld", "false",
       "error: unknown key \"enabeld\" in brokers.projectx.accounts.1; did you mean \"enabled\"? Add --force to add "
       "it anyway\n"},
      {"Leader", "true",
       "error: unknown key \"Leader\" in brokers.projectx.accounts.1; did you mean \"leader\"? Add --force to add it "
       "anyway\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    write(one);
    // The mistake is placed in an otherwise complete account. For the first case the value becomes
    // {"id": 2, "name": "B", "enabled": "false"}, so nothing but that key can be the cause of the
    // refusal.
    const ProgramRun add = run({"add", "brokers.projectx.accounts",
                                std::string(R"({"id": 2, "name": "B", ")") + c.key + "\": " + c.value + "}",
                                file_.string()});
    EXPECT_EQ(add.exit_code, 1);
    EXPECT_EQ(add.out, "");
    EXPECT_EQ(add.err, c.err);
    EXPECT_EQ(read_text(file_), one);

    const ProgramRun set = run_set(two, {std::string("brokers.projectx.accounts.1.") + c.key, c.value});
    EXPECT_EQ(set.exit_code, 1);
    EXPECT_EQ(set.err, c.err);
    EXPECT_EQ(read_text(file_), two);
  }
}

// unset takes a key out so that the bot reads its default again, remove takes an element out
// of a list; both with set's lock, load check and lines, the rest of the file as it was.
TEST_F(ConfigTool, UnsetAndRemoveTakeOutAKeyOrAListElement) {
  const std::string accounts =
      R"({"brokers": {"projectx": {"enabled": true, "accounts": [{"id": 1, "name": "A", "leader": true}, )"
      R"({"id": 2, "name": "B", "enabeld": false}, {"id": 3, "name": "C"}]}}})";
  // The shared beginning of two expected files, up to and including the first account. account_c
  // below is the shared end, so the cases spell out only what happens to the second account.
  const std::string accounts_after =
      "{\n  \"brokers\": {\n    \"projectx\": {\n      \"enabled\": true,\n      \"accounts\": [\n        {\n"
      "          \"id\": 1,\n          \"name\": \"A\",\n          \"leader\": true\n        },\n";
  const std::string account_c = "        {\n          \"id\": 3,\n          \"name\": \"C\"\n        }\n      ]\n    }\n  }\n}";
  const std::string unknown_zzz = "warning: unknown key \"zzz\" at the top level; did you mean \"server\"?\n";
  struct Case { std::string before; Args args; std::string after; std::string out; };
  // After unset the change line shows the default that applies from now on, 6001 to 5555, or "(not
  // set)" for a key without one; a removed element is shown as "(removed)". Taking the misspelt
  // key out also takes its warning away, so those two account cases print the change alone.
  const Case cases[] = {
      {R"({"server": {"port": 6001, "host": "::1"}})", {"unset", "server.port"},
       "{\n  \"server\": {\n    \"host\": \"::1\"\n  }\n}", "server.port: 6001 → 5555\n" + PORT_NOTE},
      // A section the key leaves empty goes with it.
      {R"({"zzz": 1, "server": {"port": 6001}})", {"unset", "server.port"}, "{\n  \"zzz\": 1\n}",
       "server.port: 6001 → 5555\n" + unknown_zzz + PORT_NOTE},
      {R"({"zzz": 1, "server": {"host": "::1"}})", {"unset", "zzz"}, "{\n  \"server\": {\n    \"host\": \"::1\"\n  }\n}",
       "zzz: 1 → (not set)\n"},
      // A misspelt key, which set refuses to write, is what unset is for.
      {accounts, {"unset", "brokers.projectx.accounts.1.enabeld"},
       accounts_after + "        {\n          \"id\": 2,\n          \"name\": \"B\"\n        },\n" + account_c,
       "brokers.projectx.accounts.1.enabeld: false → (not set)\n"},
      {accounts, {"remove", "brokers.projectx.accounts", "1"}, accounts_after + account_c,
       R"(brokers.projectx.accounts.1: {"id": 2, "name": "B", "enabeld": false} → (removed))" "\n"},
      // A list the file leaves out starts as the default list, as for add.
      {"{}", {"remove", "alert_format.long_keywords", "0"},
       "{\n  \"alert_format\": {\n    \"long_keywords\": [\n      \"BUY\",\n      \"BULL\"\n    ]\n  }\n}",
       "alert_format.long_keywords.0: \"LONG\" → (removed)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    write(c.before);
    Args args = c.args;
    args.push_back(file_.string());
    const ProgramRun r = run(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    // The later elements of a list move up after a remove, so the account with id 3 must now
    // follow directly after the one with id 1.
    EXPECT_EQ(read_text(file_), c.after);
    EXPECT_EQ(directory_listing(home_), ".config.json.lock config.json");
  }
}

TEST_F(ConfigTool, RefusedUnsetAndRemoveLeaveTheFileByteForByte) {
  const std::string accounts =
      R"({"server": {"port": 6001}, "brokers": {"projectx": {"enabled": true, "accounts": [{"id": 1, "name": "A"}, {"id": 2, "name": "B"}]}}})";
  struct Case { std::string before; Args args; std::string err; };
  // A key that is absent is an error and not a silent success. The message gives the default if
  // there is one, the nearest key if the file has a similar one, and otherwise only the fact. For
  // keys that are present the result must still load: removing the id of an account, or the last
  // account while projectx is enabled, is turned down by the same validation that set uses. With
  // two elements, index 2 is the first one out of range.
  const Case cases[] = {
      {"{}", {"unset", "server.port"}, "error: server.port is not in the file, so the bot reads its default, 5555; nothing to unset\n"},
      {"{}", {"unset", "nope.deeper"}, "error: nope.deeper is not in the file; nothing to unset\n"},
      {accounts, {"unset", "server.prot"}, "error: server.prot is not in the file; did you mean server.port?\n"},
      {accounts, {"unset", "brokers.projectx.accounts.2.id"},
       "error: brokers.projectx.accounts.2.id is not in the file; nothing to unset\n"},
      {accounts, {"unset", "brokers.projectx.accounts.1"},
       "error: brokers.projectx.accounts.1 is an element of a list; take it out with: brackenvolde-config remove "
       "brokers.projectx.accounts 1\n"},
      {accounts, {"unset", "brokers.projectx.accounts.0.id"},
       "Config validation failed:\n  - brokers.projectx.accounts[0] missing 'id'\n"},
      {accounts, {"unset", "brokers.projectx.accounts"},
       "Config validation failed:\n  - brokers.projectx.accounts is empty but projectx is enabled\n"},
      {accounts, {"remove", "brokers.projectx.accounts", "2"},
       "error: brokers.projectx.accounts has 2 elements; brokers.projectx.accounts.2 is not one of them\n"},
      {"{}", {"remove", "server.port", "0"},
       "error: server.port is not a list; remove takes an element out of a list such as brokers.projectx.accounts, "
       "and unset removes any other setting\n"},
      {R"({"brokers": {"projectx": {"enabled": true, "accounts": [{"id": 1, "name": "A"}]}}})",
       {"remove", "brokers.projectx.accounts", "0"},
       "Config validation failed:\n  - brokers.projectx.accounts is empty but projectx is enabled\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    expect_refused(c.before, c.args, c.err);
  }
}

// A change to the file the bot reads ends with when the running bot applies it: the server
// reads the file at each run, the launcher the port once; a change to another file says
// nothing of the bot.
TEST_F(ConfigTool, ChangesToTheBotsFileSayWhenTheRunningBotReadsThem) {
  // The port in the address is the one in force after the change, so the caller passes what the
  // file then says, or the default when it says nothing.
  const auto restart_note = [](int port) {
    return "note: the bot reads the file when its server restarts; if it is running, restart it with "
           "`curl -X POST http://localhost:" + std::to_string(port) + "/restart`\n";
  };
  fs::create_directories(fs::path(default_path_).parent_path());
  write_text(default_path_, R"({"server": {"port": 6001}})");
  // A file in the same home but not at the default path, for the row that must end without a note.
  const std::string other = (home_ / "other.json").string();
  // In order: each row changes the file the next one finds.
  struct Case { Args args; std::string out; };
  // The file starts with port 6001. The list grows to four words and shrinks to three again,
  // test_mode is set and unset, and the port goes to 6002 and then back to its default, which is
  // why the notes name 6001, 6002 and finally 5555. Giving the default path explicitly counts as
  // the same file.
  const Case cases[] = {
      {{"set", "strategy.test_mode", "true"}, "strategy.test_mode: false → true\n" + restart_note(6001)},
      {{"add", "alert_format.long_keywords", "UP"}, "alert_format.long_keywords.3: (not set) → \"UP\"\n" + restart_note(6001)},
      {{"remove", "alert_format.long_keywords", "3"}, "alert_format.long_keywords.3: \"UP\" → (removed)\n" + restart_note(6001)},
      {{"unset", "strategy.test_mode"}, "strategy.test_mode: true → false\n" + restart_note(6001)},
      // The port is the launcher's: its note instead.
      {{"set", "server.port", "6002"}, "server.port: 6001 → 6002\n" + PORT_NOTE},
      {{"set", "strategy.test_mode", "true", default_path_}, "strategy.test_mode: false → true\n" + restart_note(6002)},
      {{"unset", "server.port"}, "server.port: 6002 → 5555\n" + PORT_NOTE},
      {{"unset", "strategy.test_mode"}, "strategy.test_mode: true → false\n" + restart_note(5555)},
      {{"set", "strategy.test_mode", "true", other}, "strategy.test_mode: false → true\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    // Most rows give no path, so the tool works on the default file by itself. These runs must not
    // be reordered or run alone.
    const ProgramRun r = run(c.args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
  // The list add and remove went through stays in the file, as the default it was.
  EXPECT_EQ(parse_json(read_text(default_path_)), JsonValue::parse(R"({"alert_format": {"long_keywords": ["LONG", "BUY", "BULL"]}})"));
}

// For a changing command a missing file is an empty one, so it starts from the defaults and saves
// only what was set.
TEST_F(ConfigTool, SetCreatesAMissingFile) {
  // Neither the file nor its directory exists, so set has to create both.
  const fs::path fresh = home_ / "newdir" / "x.json";
  ProgramRun r = run({"set", "server.port", "6000", fresh.string()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_text(fresh), "{\n  \"server\": {\n    \"port\": 6000\n  }\n}");

  // Without a path, the default file; ProjectX accounts are checked as the next load will.
  r = run({"set", "brokers.projectx.enabled", "true"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "Config validation failed:\n  - brokers.projectx.accounts is empty but projectx is enabled\n");
  // The refused change must not leave an empty or half made file at the default path. The next run
  // shows that the same path can be created by a change that loads.
  EXPECT_FALSE(fs::exists(default_path_));
  r = run({"set", "strategy.test_mode", "true"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_text(default_path_), "{\n  \"strategy\": {\n    \"test_mode\": true\n  }\n}");
  // Reads the setting back through a different command and without a path, which confirms that set
  // wrote where the other commands look.
  EXPECT_NE(run({"accounts"}).out.find("\"test_mode\": true"), std::string::npos);
}

// Sets of different keys started together: each reads the file, changes its key and saves.
// Without a lock from the read to the save, a set that saves second drops the other's change.
TEST_F(ConfigTool, ConcurrentSetsKeepEveryChange) {
  struct Key { const char* path; const char* pointer; };
  // Each key is given both as the tool's dotted path and as the JSON pointer used to find it in
  // the saved file. They are four separate settings, so no set has a reason to overwrite another's
  // value.
  const Key keys[] = {{"server.port", "/server/port"},
                      {"strategy.es.contracts", "/strategy/es/contracts"},
                      {"strategy.nq.contracts", "/strategy/nq/contracts"},
                      {"strategy.gc.contracts", "/strategy/gc/contracts"}};
  const std::string path = write("{}");
  constexpr int ROUNDS = 12;
  // One round could pass by luck if the processes happened to run one after another, so the race
  // is tried several times on the same file.
  for (int round = 1; round <= ROUNDS; ++round) {
    SCOPED_TRACE(round);
    ProcessOptions options;
    options.environment = {{"HOME", home_str_}, {"TMPDIR", scratch_.string()}};
    // All four processes are started in this loop before the next one waits for any. Waiting
    // inside the loop would run them in turn and test nothing.
    std::vector<std::unique_ptr<Process>> sets;
    for (const Key& key : keys) {
      sets.push_back(std::make_unique<Process>(
          Args{BV_CONFIG_TOOL, "set", key.path, std::to_string(6000 + round), path}, options));
    }
    for (auto& set : sets) EXPECT_EQ(set->wait_for_exit(std::chrono::seconds(20)), 0);
    const JsonValue saved = parse_json(read_text(file_));
    for (const Key& key : keys) {
      // The values change with each round, 6001 in the first and 6012 in the last, so a change
      // lost in a later round shows as the old number. A key missing altogether gives null here,
      // which fails the comparison without throwing.
      EXPECT_EQ(saved.value(JsonValue::json_pointer(key.pointer), JsonValue()), 6000 + round) << key.path;
    }
  }
  EXPECT_EQ(directory_listing(scratch_), "");
}

// set, add, remove and unset started together, each on its own setting: they share set's
// lock, so none drops another's change.
TEST_F(ConfigTool, ConcurrentChangesOfEveryKindKeepEveryChange) {
  constexpr int ROUNDS = 8;
  JsonValue start = JsonValue::parse(R"({"alert_format": {"long_keywords": []}})");
  // Prepares one list element and one unknown key for each round, L0 to L7 and zzz0 to zzz7, so
  // remove and unset have something to take out in all eight rounds.
  for (int k = 0; k < ROUNDS; ++k) {
    start["alert_format"]["long_keywords"].push_back("L" + std::to_string(k));
    start["zzz" + std::to_string(k)] = k;
  }
  const std::string path = write(to_json_text(start));
  for (int round = 1; round <= ROUNDS; ++round) {
    SCOPED_TRACE(round);
    ProcessOptions options;
    options.environment = {{"HOME", home_str_}, {"TMPDIR", scratch_.string()}};
    const std::string r = std::to_string(round);
    // remove always takes index 0, which stays valid as the list gets shorter by one each round.
    // unset needs the name of a key that is still there, so it follows the round: zzz0 in the
    // first and zzz7 in the last.
    const Args changes[] = {{"set", "strategy.es.contracts", r},
                            {"add", "alert_format.short_keywords", "S" + r},
                            {"remove", "alert_format.long_keywords", "0"},
                            {"unset", "zzz" + std::to_string(round - 1)}};
    std::vector<std::unique_ptr<Process>> running;
    for (const Args& change : changes) {
      Args argv = {BV_CONFIG_TOOL};
      argv.insert(argv.end(), change.begin(), change.end());
      argv.push_back(path);
      running.push_back(std::make_unique<Process>(argv, options));
    }
    // An exit code of 0 is expected from all four, so waiting for the lock must not turn into a
    // failure. The order in which they got it is left open.
    for (auto& change : running) EXPECT_EQ(change->wait_for_exit(std::chrono::seconds(20)), 0);
    const JsonValue saved = parse_json(read_text(file_));
    EXPECT_EQ(saved.at("strategy").at("es").at("contracts"), round);
    // The first add starts from the default list of three, so after round 3 there are 6 short
    // keywords, 8 - 3 = 5 long ones, and zzz3 to zzz7 are left. A change lost in an earlier round
    // would keep the later counts wrong as well.
    EXPECT_EQ(saved.at("alert_format").at("short_keywords").size(), 3u + round);
    EXPECT_EQ(saved.at("alert_format").at("long_keywords").size(), static_cast<std::size_t>(ROUNDS - round));
    for (int k = 0; k < ROUNDS; ++k) EXPECT_EQ(saved.contains("zzz" + std::to_string(k)), k >= round) << k;
  }
  EXPECT_EQ(directory_listing(scratch_), "");
}

// A set that cannot get the lock says so after a few seconds; the save under way in the
// other program is not disturbed, and this set still makes its change once it may.
TEST_F(ConfigTool, SetWaitingForTheLockSaysSo) {
  const std::string path = write("{}");
  const fs::path lock = home_ / ".config.json.lock";
  const fs::path locked = scratch_ / "locked";
  // The flock command takes the same lock file that set uses, and only then does the shell create
  // the marker and sleep. The 4 seconds must be longer than the time set waits before it speaks,
  // or no message would appear, and shorter than the 30 seconds after which it gives up.
  Process holder({"flock", lock.string(), "sh", "-c", "touch " + locked.string() + " && sleep 4"}, {});
  // The marker shows that the lock is held, so set cannot get in first. Without this wait the
  // result would depend on which process started faster.
  ASSERT_TRUE(wait_until([&] { return fs::exists(locked); }, std::chrono::seconds(5)));
  fs::remove(locked);
  const ProgramRun r = run({"set", "server.port", "6001", path});
  EXPECT_EQ(r.exit_code, 0);
  // The waiting message goes to standard error though the run succeeds, which keeps standard
  // output to the change itself.
  EXPECT_EQ(r.err, path + ": waiting: " + lock.string() + " is held by another program (giving up after 30 s)\n");
  EXPECT_EQ(read_text(file_), "{\n  \"server\": {\n    \"port\": 6001\n  }\n}");
}

TEST_F(ConfigTool, UnknownCommandsGetASuggestionAndExitTwo) {
  struct Case { Args args; std::string err; };
  // A suggestion needs a name that is close enough, and a difference in capitals counts as close.
  // For a word that resembles no command the full list is given.
  const Case cases[] = {
      {{"chek"}, "brackenvolde-config: unknown command \"chek\"; did you mean \"check\"?\n"},
      {{"acounts", "x.json"}, "brackenvolde-config: unknown command \"acounts\"; did you mean \"accounts\"?\n"},
      {{"Show"}, "brackenvolde-config: unknown command \"Show\"; did you mean \"show\"?\n"},
      {{"unsett", "server.port"}, "brackenvolde-config: unknown command \"unsett\"; did you mean \"unset\"?\n"},
      {{"frobnicate"},
       "brackenvolde-config: unknown command \"frobnicate\"; the commands are check, show, accounts, diff, get, set, add, "
       "unset, remove, keys, schema\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const ProgramRun r = run(c.args);
    // A wrong command line exits with 2, while a bad file or a refused value exits with 1, so a
    // script can tell the two apart.
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err + "Run with --help for more information.\n");
  }
  // Too few or too many operands, an option the command does not take, and an index that is not a
  // number. Only the exit code is checked here.
  for (const Args& args : {Args{}, Args{"check", "a", "b"}, Args{"get"}, Args{"set", "server.port"}, Args{"check", "--force"},
                           Args{"unset"}, Args{"remove", "brokers.projectx.accounts"},
                           Args{"remove", "brokers.projectx.accounts", "first"}, Args{"unset", "--force", "server.port"}}) {
    // back() on an empty vector is undefined, and the first entry is the run without arguments,
    // hence the separate text.
    SCOPED_TRACE(args.empty() ? "(none)" : args.back());
    EXPECT_EQ(run(args).exit_code, 2);
  }
}

TEST_F(ConfigTool, HelpDocumentsEveryCommandWithAnExampleAndVersionSaysWhichBuild) {
  const ProgramRun help = run({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  // Each example is matched with its newline, so it has to be a complete line end and a longer
  // command that merely begins the same way does not count.
  for (const char* example :
       {"brackenvolde-config check\n", "brackenvolde-config show ~/backup/config.json\n", "brackenvolde-config accounts\n",
        "brackenvolde-config diff\n", "brackenvolde-config get strategy.mes.contracts\n",
        "brackenvolde-config set brokers.projectx.accounts.0.enabled false\n",
        "brackenvolde-config add brokers.projectx.accounts '{\"id\": 12345, \"name\": \"Eval 1\"}'\n",
        "brackenvolde-config unset server.port\n", "brackenvolde-config remove brokers.projectx.accounts 1\n"}) {
    EXPECT_NE(help.out.find(example), std::string::npos) << example;
  }
  // The spaces around the name keep a match from being part of another word, so "set" is not found
  // inside "unset".
  for (const char* verb : {"  check ", "  show ", "  accounts ", "  diff ", "  get ", "  set ", "  add ", "  unset ",
                           "  remove "}) {
    EXPECT_NE(help.out.find(verb), std::string::npos) << verb;
  }
  const ProgramRun set_help = run({"set", "--help"});
  EXPECT_EQ(set_help.exit_code, 0);
  EXPECT_NE(set_help.out.find("--force"), std::string::npos);
  EXPECT_NE(set_help.out.find("Example: brackenvolde-config set "), std::string::npos);
  const ProgramRun add_help = run({"add", "--help"});
  EXPECT_EQ(add_help.exit_code, 0);
  // The help for add must show the two commands on consecutive lines in the order that works: the
  // account first, then enabling projectx, since the other way round is refused.
  EXPECT_NE(add_help.out.find("  brackenvolde-config add brokers.projectx.accounts '{\"id\": 12345, \"name\": \"Eval 1\"}'\n"
                              "  brackenvolde-config set brokers.projectx.enabled true"),
            std::string::npos)
      << add_help.out;

  const ProgramRun version = run({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, std::string("brackenvolde-config ") + bv::VERSION + "\n");
}

// An editor's "$schema" key is the user's: no warning, and set leaves it where it is.
TEST_F(ConfigTool, SchemaKeyLoadsWithoutWarningAndSurvivesSet) {
  const std::string path = write("{\n  \"$schema\": \"/usr/share/brackenvolde/config.schema.json\",\n  \"server\": {\"port\": 6001}\n}");
  const ProgramRun check = run({"check", path});
  EXPECT_EQ(check.exit_code, 0) << check.err;
  EXPECT_EQ(check.out, "OK " + path + "\n");
  const ProgramRun set = run({"set", "server.port", "6002", path});
  EXPECT_EQ(set.exit_code, 0) << set.err;
  const JsonValue saved = parse_json(read_text(file_));
  // Being first in the file has to survive the rewrite, so this checks the position of the key and
  // not just that it is present.
  EXPECT_EQ(saved.begin().key(), "$schema");
  EXPECT_EQ(saved.at("$schema"), "/usr/share/brackenvolde/config.schema.json");
  EXPECT_EQ(saved.at("server").at("port"), 6002);
}

// keys lists what get answers; schema prints one JSON document. Neither reads a file.
TEST_F(ConfigTool, KeysAreWhatGetAnswersAndSchemaIsOneJsonDocument) {
  fs::create_directories(fs::path(default_path_).parent_path());
  // Text that no command could load. If keys or schema opened the default file, it would fail on
  // this and not exit with 0.
  write_text(default_path_, "{not json");
  const ProgramRun keys = run({"keys"});
  ASSERT_EQ(keys.exit_code, 0) << keys.err;
  std::istringstream lines(keys.out);
  std::vector<std::string> paths;
  for (std::string line; std::getline(lines, line);) paths.push_back(line);
  ASSERT_GE(paths.size(), 3u);
  // A section is listed before its members, and the order is that of the defaults, from server to
  // the last key of logging.
  EXPECT_EQ(paths[0], "server");
  EXPECT_EQ(paths[1], "server.port");
  EXPECT_EQ(paths.back(), "logging.notification_file");
  // Unlike keys, get does read the file, so the broken one has to go first. With none there the
  // defaults apply, and those are what the listed paths refer to.
  fs::remove(default_path_);
  for (const std::string& path : {paths[1], std::string("brokers.projectx.accounts"), paths.back()}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(run({"get", path}).exit_code, 0);
  }
  // The broken file is put back so that the run of schema is put to the same test as keys.
  write_text(default_path_, "{not json");
  const ProgramRun schema = run({"schema"});
  ASSERT_EQ(schema.exit_code, 0) << schema.err;
  EXPECT_EQ(parse_json(schema.out).at("title"), "Brackenvolde configuration");
  // schema takes no file, so a further word is a usage error and not a path to read.
  EXPECT_EQ(run({"schema", "extra"}).exit_code, 2);
}

}  // namespace
}  // namespace bv::testing

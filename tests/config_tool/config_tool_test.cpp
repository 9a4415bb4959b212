#include <gtest/gtest.h>

#include <filesystem>

#include "common/json_reader.hpp"
#include "common/json_text.hpp"
#include "tests/config/config_files.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_home.hpp"

namespace bv::testing {
namespace {

namespace fs = std::filesystem;

class ConfigTool : public ::testing::Test {
 protected:
  ProgramRun run(const std::vector<std::string>& args) {
    return run_program(BV_CONFIG_TOOL, args, {}, {{"HOME", home_str_}}, std::chrono::seconds(20));
  }
  std::string write(const std::string& text) {
    write_text(file_, text);
    return file_.string();
  }

  const fs::path home_ = make_temp_dir("bv-tool-home-");
  const std::string home_str_ = home_.string();
  const fs::path file_ = home_ / "config.json";
  const std::string default_path_ = home_str_ + "/.config/brackenvolde/config.json";

  void TearDown() override { fs::remove_all(home_); }
};

TEST_F(ConfigTool, CheckPrintsOkAndExitsZero) {
  const ProgramRun r = run({"check", write(R"({"server": {"port": 6000}})")});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "OK " + file_.string() + "\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(ConfigTool, CheckPrintsTheErrorExactlyAndExitsOne) {
  struct Case { const char* text; const char* err; };
  const Case cases[] = {
      {R"({"brokers": {"tradovate": {"enabled": true}}})",
       "Config validation failed:\n  - brokers.tradovate.account_id required when enabled\n"
       "  - brokers.tradovate.account_spec required when enabled\n"},
      {"{\n  \"server\": {\"port\": 1,}\n}",
       "[json.exception.parse_error.101] parse error at line 2, column 24: syntax error while parsing "
       "object key - unexpected '}'; expected string literal\n"},
      {R"({"server": {"port": "5555"}})", "server.port must be a number, got string\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ProgramRun r = run({"check", write(c.text)});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out.find("OK"), std::string::npos);
  }
}

TEST_F(ConfigTool, CheckWarnsWithoutChangingTheOutcome) {
  ProgramRun r = run({"check", write(R"({"server": {"port ": 5555}, "brokers": {"projectx": {"enabled": "false"}}})")});
  // "false" is a non-empty string, so ProjectX is on and needs accounts.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out,
            "warning: unknown key \"port \" in server; did you mean \"port\"?\n"
            "warning: brokers.projectx.enabled is a string (\"false\") but its default is a boolean (false)\n");
  EXPECT_EQ(r.err, "Config validation failed:\n  - brokers.projectx.accounts is empty but projectx is enabled\n");

  r = run({"check", write(R"({"alerts": {"max_age": 10}})")});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "warning: unknown key \"max_age\" in alerts; did you mean \"max_age_seconds\"?\nOK " +
                       file_.string() + "\n");
}

TEST_F(ConfigTool, NoPathMeansTheDefaultPath) {
  ProgramRun r = run({"check"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "warning: " + default_path_ + " does not exist; the defaults apply\nOK " + default_path_ + "\n");

  write_text(default_path_, R"({"server": {"port": 0}})");
  r = run({"check"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "Config validation failed:\n  - server.port must be 1-65535, got 0\n");
}

TEST_F(ConfigTool, ShowPrintsTheLoadedFileForm) {
  const ProgramRun r = run({"show", write(R"({"server": {"port": 6000}, "alerts": {"rate_limit_seconds": 0.25}})")});
  EXPECT_EQ(r.exit_code, 0);
  ASSERT_TRUE(r.out.ends_with("}\n"));
  const JsonValue shown = parse_json(r.out);
  EXPECT_EQ(to_json_text(shown) + "\n", r.out);
  EXPECT_EQ(shown["server"]["port"], 6000);
  EXPECT_EQ(shown["logging"]["log_file"], home_str_ + "/trading_bot.log");
  EXPECT_NE(r.out.find("\"rate_limit_seconds\": 0.25\n"), std::string::npos);
}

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
  EXPECT_TRUE(r.out.starts_with("{\n  \"enabled\": [\n"));

  const ProgramRun none = run({"accounts", write("{}")});
  EXPECT_EQ(none.out,
            "{\n  \"enabled\": [],\n  \"leader\": null,\n  \"order_routing\": [],\n"
            "  \"test_mode\": false,\n  \"practice_account_id\": null\n}\n");
}

TEST_F(ConfigTool, FailuresOfShowAndAccountsExitOne) {
  for (const char* command : {"show", "accounts"}) {
    SCOPED_TRACE(command);
    const ProgramRun r = run({command, write("[1]")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "configuration file top level must be an object, got array\n");
  }
}

TEST_F(ConfigTool, DeeplyNestedFileIsAnErrorNotACrash) {
  const ProgramRun r = run({"check", write(std::string(100000, '[') + std::string(100000, ']'))});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "JSON nested deeper than 1000 levels\n");
}

TEST_F(ConfigTool, HelpDocumentsTheSubcommandsAndUsageErrorsExitTwo) {
  const ProgramRun help = run({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  for (const char* word : {"check", "show", "accounts"}) EXPECT_NE(help.out.find(word), std::string::npos) << word;
  EXPECT_EQ(run({}).exit_code, 2);
  EXPECT_EQ(run({"frobnicate"}).exit_code, 2);
  EXPECT_EQ(run({"check", "a", "b"}).exit_code, 2);
}

}  // namespace
}  // namespace bv::testing

/*
 * Checks the built-in default configuration and the table of point values. One group of tests
 * compares the order of keys and the values, looking each up by JSON pointer. Another loads a path
 * where no file exists, saves the result and inspects the text written, which ties the defaults to
 * the loader and the writer. The last makes sure that loading leaves the shared DEFAULTS as they
 * were.
 */
#include <gtest/gtest.h>

#include "common/json_reader.hpp"
#include "common/json_text.hpp"
#include <brackenvolde/config_loader.hpp>
#include "tests/config/config_files.hpp"
#include "tests/support/temp_home.hpp"

namespace bv::config_loader {
namespace {

// Joins the keys in the order the object yields them, such as "port host", so that one string
// comparison checks both the names and their order.
std::string keys_of(const JsonValue& object) {
  std::string keys;
  for (const auto& [key, value] : object.items()) keys += (keys.empty() ? "" : " ") + key;
  return keys;
}

TEST(Defaults, SectionsAndKeysStandInFileOrder) {
  struct Case { const char* path; const char* keys; };
  // The paths are JSON pointers, in which the empty one means the whole document. A section that
  // does not exist makes at() throw, and that fails the test.
  const Case cases[] = {
      {"", "server brokers contracts strategy alerts alert_format notifications logging"},
      {"/server", "port host"},
      {"/brokers", "projectx tradovate rithmic"},
      {"/brokers/projectx", "enabled base_url credentials_file accounts"},
      {"/brokers/tradovate", "enabled demo dry_run credentials_file account_id account_spec"},
      {"/brokers/rithmic", "enabled env exchange ladder_enabled mirror_enabled"},
      {"/contracts", "mes mnq nq gc mgc"},
      {"/contracts/gc", "instrument search_text tradovate_name rithmic_name"},
      {"/strategy",
       "test_mode practice_account_id ladder_111_enabled independent_tp_enabled "
       "flatten_at_first_trim mes_catalyst_rule mes mnq es nq gc mgc eod_flatten auto_trim"},
      {"/strategy/nq",
       "contracts trailing_stop_points first_trim_stop_points first_trim_contracts "
       "second_trim_contracts runner_contracts runner_auto_close_points runner_breakeven_offset "
       "tp_points t1_points t2_points"},
      {"/strategy/eod_flatten", "enabled hour minute"},
      {"/strategy/auto_trim", "enabled t1_points t2_points check_interval"},
      {"/alerts", "max_age_seconds rate_limit_seconds"},
      {"/alert_format",
       "long_keywords short_keywords exit_keywords close_keywords instrument_prefix_required "
       "price_required price_min price_max"},
      {"/notifications", "telegram"},
      {"/notifications/telegram", "enabled config_file"},
      {"/logging", "log_file trade_log_file position_state_file notification_file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(keys_of(DEFAULTS.at(JsonValue::json_pointer(c.path))), c.keys);
  }
}

TEST(Defaults, ValuesKeepTheirKind) {
  struct Case { const char* path; JsonValue want; };
  const Case cases[] = {
      {"/server/port", 5555},
      {"/server/host", "localhost"},
      {"/brokers/tradovate/account_id", nullptr},
      {"/brokers/rithmic/ladder_enabled", true},
      {"/contracts/mgc/tradovate_name", "MGCQ6"},
      {"/contracts/nq/rithmic_name", "NQM6"},
      {"/strategy/practice_account_id", nullptr},
      {"/strategy/mnq/contracts", 5},
      {"/strategy/mnq/runner_breakeven_offset", 18},
      {"/strategy/gc/t2_points", 20},
      {"/strategy/es/first_trim_stop_points", 0},
      {"/strategy/eod_flatten/minute", 10},
      {"/strategy/auto_trim/check_interval", 2},
      {"/alerts/rate_limit_seconds", 0.1},
      {"/alert_format/close_keywords", JsonValue::array({"CLOSE ALL", "EXIT ALL", "FLATTEN", "EMERGENCY"})},
      {"/alert_format/price_max", 100000},
      {"/logging/trade_log_file", "~/Library/Application Support/Brackenvolde/trades.jsonl"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const JsonValue& got = DEFAULTS.at(JsonValue::json_pointer(c.path));
    EXPECT_EQ(got, c.want);
    // JSON numbers compare by value, so 5555 would equal 5555.0 above. This second check tells an
    // integer from a double, which matters because the two are saved differently.
    EXPECT_EQ(got.is_number_float(), c.want.is_number_float());
  }
  // Only the start of this address is checked, so the host may change without touching the test.
  EXPECT_TRUE(DEFAULTS["brokers"]["projectx"]["base_url"].get<std::string>().starts_with("https://"));
}

TEST(Defaults, PointValues) {
  // Comparing the text fixes the order of the symbols and shows that the values are doubles: 50.0
  // would read 50 if it were an integer.
  EXPECT_EQ(to_json_text(POINT_VALUES, JsonStyle::compact),
            R"({"MES":0.5,"ES":50.0,"MNQ":2.0,"NQ":20.0,"MGC":10.0,"GC":100.0})");
}

TEST(Defaults, SavedDefaultFileHasExpandedPathsAndExactForms) {
  const testing::TempHome home;
  const std::string path = (home.path() / "cfg" / "config.json").string();
  // Nothing exists at this path yet, so load_config returns the defaults with their paths
  // expanded, and save_config writes them as a new file.
  save_config(load_config(path), path);
  const std::string text = testing::read_text(path);
  const std::string h = home.path().string();

  EXPECT_TRUE(text.starts_with("{\n  \"server\": {\n    \"port\": 5555,\n    \"host\": \"localhost\"\n  },\n"));
  // The text stops at the closing brace, with no newline after it.
  EXPECT_TRUE(text.ends_with("\n  }\n}"));
  EXPECT_NE(text.find("\"accounts\": []"), std::string::npos);
  // The line break directly after 0.1 shows two things: the number has its shortest form, and no
  // comma follows because it is the last key of its section.
  EXPECT_NE(text.find("\"rate_limit_seconds\": 0.1\n"), std::string::npos);
  EXPECT_NE(text.find("\"log_file\": \"" + h + "/trading_bot.log\""), std::string::npos);
  EXPECT_NE(text.find("\"config_file\": \"" + h + "/.config/projectx/telegram.json\""), std::string::npos);
  // One "~" left anywhere would mean that some default path was not expanded.
  EXPECT_EQ(text.find('~'), std::string::npos);
  EXPECT_EQ(parse_json(text), load_config(path).to_dict());
}

TEST(Defaults, NotChangedByLoading) {
  const testing::TempHome home;
  // This is a full copy taken before the load, so a change made in place to DEFAULTS would show as
  // a difference.
  const JsonValue before = DEFAULTS;
  const std::string path = (home.path() / "config.json").string();
  // The file overrides a port and a path that needs expanding, so both the merge and the expansion
  // have work to do. If either worked on DEFAULTS directly, later loads in the same process would
  // start from these values.
  testing::write_text(path, R"({"server": {"port": 6000}, "logging": {"log_file": "~/x.log"}})");
  (void)load_config(path);
  EXPECT_EQ(DEFAULTS, before);
  EXPECT_EQ(DEFAULTS["logging"]["log_file"], "~/trading_bot.log");
}

}  // namespace
}  // namespace bv::config_loader

// The built-in configuration: every section and key the bot knows, in file order, with the
// value used when the user's file leaves it out.
#include <brackenvolde/config_loader.hpp>

#include "common/home_path.hpp"

namespace bv::config_loader {
namespace {

// Both arguments are plain strings, so swapping them would still compile. contract("GC", "GCQ6")
// puts "GC" under instrument and search_text and "GCQ6" under the two name keys.
JsonValue contract(const char* root, const char* month_symbol) {
  return JsonValue{{"instrument", root},
                   {"search_text", root},
                   {"tradovate_name", month_symbol},
                   {"rithmic_name", month_symbol}};
}

// One instrument's trade management; the argument order is the key order of the file.
JsonValue trade_management(int contracts, int trailing_stop_points, int first_trim_stop_points,
                           int first_trim_contracts, int second_trim_contracts,
                           int runner_contracts, int runner_auto_close_points,
                           int runner_breakeven_offset, int tp_points, int t1_points,
                           int t2_points) {
  // All eleven arguments are int, so two in the wrong order still compile and land under each
  // other's keys.
  return JsonValue{{"contracts", contracts},
                   {"trailing_stop_points", trailing_stop_points},
                   {"first_trim_stop_points", first_trim_stop_points},
                   {"first_trim_contracts", first_trim_contracts},
                   {"second_trim_contracts", second_trim_contracts},
                   {"runner_contracts", runner_contracts},
                   {"runner_auto_close_points", runner_auto_close_points},
                   {"runner_breakeven_offset", runner_breakeven_offset},
                   {"tp_points", tp_points},
                   {"t1_points", t1_points},
                   {"t2_points", t2_points}};
}

JsonValue make_defaults() {
  JsonValue server = {{"port", 5555}, {"host", "localhost"}};

  JsonValue brokers = JsonValue::object();
  // accounts is an explicit empty array because account_list throws ConfigTypeError for a value
  // that is not an array. With no accounts, get_accounts returns an empty list and
  // get_leader_account a null pointer.
  brokers["projectx"] = {{"enabled", false},
                         {"base_url", "https://api.topstepx.com"},
                         {"credentials_file", "~/.config/projectx/credentials.json"},
                         {"accounts", JsonValue::array()}};
  brokers["tradovate"] = {{"enabled", false},
                          {"demo", true},
                          {"dry_run", true},
                          {"credentials_file", "~/.config/tradovate/credentials.json"},
                          {"account_id", nullptr},
                          {"account_spec", nullptr}};
  brokers["rithmic"] = {{"enabled", false},
                        {"env", "live"},
                        {"exchange", "CME"},
                        {"ladder_enabled", true},
                        {"mirror_enabled", false}};

  JsonValue contracts = JsonValue::object();
  contracts["mes"] = contract("MES", "MESM6");
  contracts["mnq"] = contract("MNQ", "MNQM6");
  contracts["nq"] = contract("NQ", "NQM6");
  contracts["gc"] = contract("GC", "GCQ6");
  contracts["mgc"] = contract("MGC", "MGCQ6");

  // practice_account_id must stay present even though it is null: get_test_account_id looks it up
  // with path(), which throws std::out_of_range for a missing key. is_test_mode needs test_mode in
  // the same way.
  JsonValue strategy = {{"test_mode", false},
                        {"practice_account_id", nullptr},
                        {"ladder_111_enabled", true},
                        {"independent_tp_enabled", false},
                        {"flatten_at_first_trim", false},
                        {"mes_catalyst_rule", false}};
  strategy["mes"] = trade_management(0, 9, 7, 1, 1, 1, 20, 3, 7, 7, 12);
  // The contract counts add up here: 3 at the first trim, 1 at the second and 1 for the runner
  // make the 5 in contracts.
  strategy["mnq"] = trade_management(5, 35, 35, 3, 1, 1, 60, 18, 33, 20, 40);
  strategy["es"] = trade_management(0, 9, 0, 0, 0, 0, 20, 3, 7, 7, 12);
  strategy["nq"] = trade_management(0, 35, 0, 0, 0, 0, 60, 18, 33, 20, 40);
  strategy["gc"] = trade_management(0, 10, 0, 0, 0, 0, 20, 5, 10, 10, 20);
  strategy["mgc"] = trade_management(0, 10, 0, 0, 0, 0, 20, 5, 10, 10, 20);
  // This means 16:10, inside EOD_HOUR_RANGE and EOD_MINUTE_RANGE. Unlike auto_trim below, it is on
  // by default.
  strategy["eod_flatten"] = {{"enabled", true}, {"hour", 16}, {"minute", 10}};
  // These t1_points and t2_points are separate from the instruments' keys of the same name: mes
  // has 7 and 12, this section 7 and 10.
  strategy["auto_trim"] = {
      {"enabled", false}, {"t1_points", 7}, {"t2_points", 10}, {"check_interval", 2}};

  JsonValue alerts = {{"max_age_seconds", 45}, {"rate_limit_seconds", 0.1}};

  JsonValue alert_format = JsonValue::object();
  // _deep_merge replaces arrays whole, so a user's long_keywords of ["UP"] drops LONG, BUY and
  // BULL instead of adding to them.
  alert_format["long_keywords"] = JsonValue::array({"LONG", "BUY", "BULL"});
  alert_format["short_keywords"] = JsonValue::array({"SHORT", "SELL", "BEAR"});
  alert_format["exit_keywords"] = JsonValue::array({"EXIT RUNNER", "CLOSE RUNNER", "RUNNER OUT"});
  alert_format["close_keywords"] =
      JsonValue::array({"CLOSE ALL", "EXIT ALL", "FLATTEN", "EMERGENCY"});
  alert_format["instrument_prefix_required"] = true;
  alert_format["price_required"] = true;
  alert_format["price_min"] = 100;
  alert_format["price_max"] = 100000;

  JsonValue notifications = JsonValue::object();
  notifications["telegram"] = {{"enabled", false},
                               {"config_file", "~/.config/projectx/telegram.json"}};

  // The "~" stays as written here; _expand_paths replaces it, and picks these strings by their
  // keys, which end in "_file". A new path needs a key that it recognizes too.
  JsonValue logging = {
      {"log_file", "~/trading_bot.log"},
      {"trade_log_file", "~/Library/Application Support/Brackenvolde/trades.jsonl"},
      {"position_state_file", "~/Library/Application Support/Brackenvolde/position_state.json"},
      {"notification_file",
       "~/Library/Application Support/Brackenvolde/trade_notifications.jsonl"}};

  JsonValue defaults = JsonValue::object();
  defaults["server"] = std::move(server);
  defaults["brokers"] = std::move(brokers);
  defaults["contracts"] = std::move(contracts);
  defaults["strategy"] = std::move(strategy);
  defaults["alerts"] = std::move(alerts);
  defaults["alert_format"] = std::move(alert_format);
  defaults["notifications"] = std::move(notifications);
  defaults["logging"] = std::move(logging);
  return defaults;
}

}  // namespace

// Built during static initialization, so a static initializer in another source file must not read
// it: the order between source files is not fixed.
const JsonValue DEFAULTS = make_defaults();

// Keys are upper-case symbols, while contracts and strategy use lower case, so a lookup needs the
// upper-case form.
const JsonValue POINT_VALUES = {{"MES", 0.5}, {"ES", 50.0},  {"MNQ", 2.0},
                                {"NQ", 20.0}, {"MGC", 10.0}, {"GC", 100.0}};

// The first call may come from several threads at once, as C++ initializes a local static only
// once; the others wait for it.
const std::string& DefaultConfigPath::str() const {
  // Computed on first use, so a program that sets HOME before touching the library gets
  // that home; later changes to HOME do not move the file.
  static const std::string path = expand_home("~/.config/brackenvolde/config.json");
  return path;
}

}  // namespace bv::config_loader

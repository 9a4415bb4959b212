/*
 * Keeps one-line texts about configuration keys in a table and looks a key up in it. A lookup goes
 * over the table twice: first for a row that spells the path exactly, then, segment by segment,
 * for a row whose wildcard covers it. The two passes let a special key have words of its own
 * beside a general row. The texts are views of string literals, so what a lookup returns stays
 * valid for the whole run. A path that neither pass finds ends in an exception, so a new setting
 * needs a row here before its text is asked for.
 */
#include "tools/config/setting_descriptions.hpp"

#include <stdexcept>

namespace bv::config_tool {
namespace {

// Exact paths first where a pattern would also match: the first match wins.
const std::vector<SettingDescription> DESCRIPTIONS = {
    {"server", "The bot's server on this computer"},
    {"server.port", "Port of the dashboard and setup page; the launcher's --port overrides it"},
    {"server.host", "Host name the dashboard and setup page are addressed by"},

    {"brokers", "Broker connections"},
    {"brokers.projectx", "The ProjectX API"},
    {"brokers.projectx.enabled", "Trade through ProjectX; then every account needs an id and a name"},
    {"brokers.projectx.base_url", "HTTPS base URL of the ProjectX API"},
    {"brokers.projectx.credentials_file", "File holding the ProjectX credentials; ~ is your home folder"},
    {"brokers.projectx.accounts", "The ProjectX trading accounts, in order; at least one when ProjectX is enabled"},
    {"brokers.projectx.accounts[]", "A ProjectX trading account; keys the bot does not read are kept"},
    {"brokers.projectx.accounts[].id", "Account identifier; required when ProjectX is enabled"},
    {"brokers.projectx.accounts[].name", "Display name; required when ProjectX is enabled"},
    {"brokers.projectx.accounts[].enabled", "The account takes part unless this is present and false, null, 0 or \"\""},
    {"brokers.projectx.accounts[].leader", "Marks the leader: the first enabled account with it leads"},
    {"brokers.projectx.accounts[].follower", "Keeps the account out of order routing"},
    {"brokers.tradovate", "The Tradovate API"},
    {"brokers.tradovate.enabled", "Trade through Tradovate; then account_id and account_spec are required"},
    {"brokers.tradovate.demo", "Use Tradovate's demo environment"},
    {"brokers.tradovate.dry_run", "Log orders instead of sending them"},
    {"brokers.tradovate.credentials_file", "File holding the Tradovate credentials; ~ is your home folder"},
    {"brokers.tradovate.account_id", "Tradovate account identifier; required when Tradovate is enabled"},
    {"brokers.tradovate.account_spec", "Tradovate account specification; required when Tradovate is enabled"},
    {"brokers.rithmic", "The Rithmic connection"},
    {"brokers.rithmic.enabled", "Trade through Rithmic"},
    {"brokers.rithmic.env", "Rithmic environment"},
    {"brokers.rithmic.exchange", "Exchange the orders go to"},
    {"brokers.rithmic.ladder_enabled", "Place ladder orders through Rithmic"},
    {"brokers.rithmic.mirror_enabled", "Mirror trades to Rithmic"},

    {"contracts", "Contract symbols, one object an instrument"},
    {"contracts.mes", "Micro E-mini S&P 500"},
    {"contracts.mnq", "Micro E-mini Nasdaq-100"},
    {"contracts.nq", "E-mini Nasdaq-100"},
    {"contracts.gc", "Gold"},
    {"contracts.mgc", "Micro Gold"},
    {"contracts.*.instrument", "Instrument root symbol"},
    {"contracts.mes.search_text", "Loading sets it to the instrument symbol, MES"},
    {"contracts.mnq.search_text", "Loading sets it to the instrument symbol, MNQ"},
    {"contracts.*.search_text", "Text that finds the contract in a broker's contract search"},
    {"contracts.*.tradovate_name", "Tradovate contract symbol: root, month letter, last digit of the year"},
    {"contracts.*.rithmic_name", "Rithmic contract symbol: root, month letter, last digit of the year"},

    {"strategy", "Trade management"},
    {"strategy.test_mode", "Trade on the practice account only"},
    {"strategy.practice_account_id", "Identifier of the practice account used in test mode"},
    {"strategy.ladder_111_enabled", "Scale out in three steps of one contract"},
    {"strategy.independent_tp_enabled", "Give each position its own take-profit order"},
    {"strategy.flatten_at_first_trim", "Close the whole position at the first trim"},
    {"strategy.mes_catalyst_rule", "Apply the MES catalyst rule"},
    {"strategy.mes", "Trade management of MES"},
    {"strategy.mnq", "Trade management of MNQ"},
    {"strategy.es", "Trade management of ES"},
    {"strategy.nq", "Trade management of NQ"},
    {"strategy.gc", "Trade management of GC"},
    {"strategy.mgc", "Trade management of MGC"},
    {"strategy.*.contracts", "Contracts an entry opens; 0 turns the instrument off"},
    {"strategy.*.trailing_stop_points", "Trailing stop distance, in points"},
    {"strategy.*.first_trim_stop_points", "Stop distance after the first trim, in points"},
    {"strategy.*.first_trim_contracts", "Contracts closed at the first trim"},
    {"strategy.*.second_trim_contracts", "Contracts closed at the second trim"},
    {"strategy.*.runner_contracts", "Contracts left to run"},
    {"strategy.*.runner_auto_close_points", "Profit at which the runner is closed, in points"},
    {"strategy.*.runner_breakeven_offset", "Offset of the runner's break-even stop, in points"},
    {"strategy.*.tp_points", "Take-profit distance, in points"},
    {"strategy.*.t1_points", "First target, in points"},
    {"strategy.*.t2_points", "Second target, in points"},
    {"strategy.eod_flatten", "Closing every position at the end of the day"},
    {"strategy.eod_flatten.enabled", "Close every position at the time below"},
    {"strategy.eod_flatten.hour", "Hour of the end-of-day flatten, 0-23"},
    {"strategy.eod_flatten.minute", "Minute of the end-of-day flatten, 0-59"},
    {"strategy.auto_trim", "Trimming positions automatically at two targets"},
    {"strategy.auto_trim.enabled", "Trim positions automatically"},
    {"strategy.auto_trim.t1_points", "First automatic trim target, in points"},
    {"strategy.auto_trim.t2_points", "Second automatic trim target, in points"},
    {"strategy.auto_trim.check_interval", "Seconds between checks of open positions"},

    {"alerts", "Which incoming alerts are acted on"},
    {"alerts.max_age_seconds", "Alerts older than this many seconds are ignored"},
    {"alerts.rate_limit_seconds", "Least time between two alerts acted on, in seconds"},

    {"alert_format", "Words and prices that make an alert text a trade signal"},
    {"alert_format.long_keywords", "Upper-case phrases that mean a long entry"},
    {"alert_format.short_keywords", "Upper-case phrases that mean a short entry"},
    {"alert_format.exit_keywords", "Upper-case phrases that close the runner"},
    {"alert_format.close_keywords", "Upper-case phrases that close every position"},
    {"alert_format.instrument_prefix_required", "An alert must begin with its instrument symbol"},
    {"alert_format.price_required", "An alert must carry a price"},
    {"alert_format.price_min", "Lowest price an alert may carry"},
    {"alert_format.price_max", "Highest price an alert may carry"},

    {"notifications", "Messages about trades"},
    {"notifications.telegram", "Telegram messages"},
    {"notifications.telegram.enabled", "Send trade messages through Telegram"},
    {"notifications.telegram.config_file", "File holding the Telegram bot's settings; ~ is your home folder"},

    {"logging", "Where the bot's server writes its logs"},
    {"logging.log_file", "The server's log; ~ is your home folder"},
    {"logging.trade_log_file", "Trades, one JSON object a line"},
    {"logging.position_state_file", "The open positions, kept across restarts"},
    {"logging.notification_file", "Trade notifications, one JSON object a line"},
};

// Compares the first segments, cuts them off both texts and goes round again.
// "contracts.*.instrument" matches "contracts.mes.instrument": the * takes mes, and the last
// segments are equal with no dot left on either side. The [] in "accounts[]" is ordinary text
// here, so a path with an index, such as "brokers.projectx.accounts.0.id", finds no row.
bool matches(std::string_view pattern, std::string_view path) {
  while (true) {
    const std::size_t pattern_dot = pattern.find('.');
    const std::size_t path_dot = path.find('.');
    // With no dot left, find gives npos and substr takes the rest of the text, so the last segment
    // needs no case of its own.
    const std::string_view segment = pattern.substr(0, pattern_dot);
    if (segment != "*" && segment != path.substr(0, path_dot)) return false;
    if (pattern_dot == std::string_view::npos || path_dot == std::string_view::npos) {
      // One side at least has no dot left, so the positions are equal only when both are npos. For
      // "strategy.*.contracts" against "strategy.mes", the * takes mes, but the pattern goes on
      // while the path has ended, so the section does not get the text of its setting.
      return pattern_dot == path_dot;
    }
    // Both dots exist at this point. Were npos let through, npos + 1 would wrap to 0, nothing
    // would be cut off and the loop would not end.
    pattern.remove_prefix(pattern_dot + 1);
    path.remove_prefix(path_dot + 1);
  }
}

}  // namespace

// Hands out the table itself, not a copy, in the order written above and with patterns unexpanded:
// "strategy.*.tp_points" is one row, not one for each instrument.
const std::vector<SettingDescription>& setting_descriptions() { return DESCRIPTIONS; }

std::string_view description_of(std::string_view path) {
  // This pass must finish before a wildcard is tried. The row "strategy.*.t1_points" stands above
  // "strategy.auto_trim.t1_points", so a single pass with matches would describe the automatic
  // trim target as "First target, in points".
  for (const SettingDescription& row : DESCRIPTIONS) {
    if (row.pattern == path) return row.text;
  }
  // Only rows with a * can match now: for a pattern without one, matches comes down to equality,
  // which the pass above has ruled out. Where two wildcard rows cover the same path, the higher
  // one wins.
  for (const SettingDescription& row : DESCRIPTIONS) {
    if (matches(row.pattern, path)) return row.text;
  }
  // Wildcard rows cover the keys below a section, not the section itself:
  // "contracts.abc.instrument" has a text, but "contracts.abc" ends here, as no row reads
  // "contracts.*".
  throw std::logic_error("no description of " + std::string(path));
}

}  // namespace bv::config_tool

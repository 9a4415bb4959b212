/*
 * Feeds config_warnings trees parsed from short texts and compares the complete list of warnings,
 * so a missing, extra or reordered line fails the case. No file is read here, and nothing is
 * loaded or validated. The second test pins edit_distance on its own, partly with slips such as
 * "hots" and "enabeld" that the first table also uses as misspelt keys.
 */
#include <gtest/gtest.h>

#include "common/edit_distance.hpp"
#include "config_check/config_warnings.hpp"

namespace bv::config_check {
namespace {

using Lines = std::vector<std::string>;

// The order of the expected lines is part of the rule. Findings about keys and types come first,
// then the port that browsers refuse: "sever" is reported before server.port although the file
// gives server first.
TEST(ConfigWarnings, UnknownKeysAndTypesThatDifferFromTheDefault) {
  struct Case { const char* file; Lines want; };
  // Numbers are judged by value, not by how they are written. For a setting that takes whole
  // numbers, 7.0 passes and 1.5 is reported, while rate_limit_seconds accepts both forms. A value
  // of the wrong type for a boolean setting is reported together with how it will count: "false"
  // is a non-empty string and so counts as on, while 0 and an empty array count as off. A trailing
  // space or a capital letter makes a key unknown, yet the suggestion still finds the intended
  // one.
  const Case cases[] = {
      {"{}", {}},
      {R"({"server": {"port": 6001, "host": "127.0.0.1"}})", {}},
      {R"({"server": {"host": "::1"}})", {}},
      // The server serves on loopback whatever server.host says.
      {R"({"server": {"host": "0.0.0.0"}})",
       {R"(server.host is a string ("0.0.0.0"))" ", but the server serves on this computer's loopback only (localhost, 127.0.0.1 and ::1) whatever it says; alerts from elsewhere come through a tunnel"}},
      {R"({"server": {"host": "Trading-PC"}})",
       {R"(server.host is a string ("Trading-PC"))" ", but the server serves on this computer's loopback only (localhost, 127.0.0.1 and ::1) whatever it says; alerts from elsewhere come through a tunnel"}},
      // The launcher and the server take the port as a whole number only, 6001.0 included.
      {R"({"server": {"port": 5555.5}})",
       {"server.port is a number (5555.5), not a whole number; the launcher ignores it and serves on 5555"}},
      {R"({"server": {"port": 6001.0}})", {}},
      {R"({"strategy": {"mes": {"contracts": 1.5, "tp_points": 7.0}}})",
       {"strategy.mes.contracts is a number (1.5), not a whole number"}},
      // The launcher opens its pages on server.port.
      {R"({"server": {"port": 6000}, "sever": {}})",
       {R"(unknown key "sever" at the top level; did you mean "server"?)",
        "server.port: browsers refuse to open pages on port 6000 (ERR_UNSAFE_PORT), so the dashboard and setup "
        "page could not be opened there: choose another port"}},
      {R"({"server": {"port": 6000.0}})",
       {"server.port: browsers refuse to open pages on port 6000 (ERR_UNSAFE_PORT), so the dashboard and setup "
        "page could not be opened there: choose another port"}},
      {R"({"server": {"port ": 5555}})", {R"(unknown key "port " in server; did you mean "port"?)"}},
      {R"({"sever": {}})", {R"(unknown key "sever" at the top level; did you mean "server"?)"}},
      {R"({"strategy": {"eod_flatten": {"minutes": 5}}})",
       {R"(unknown key "minutes" in strategy.eod_flatten; did you mean "minute"?)"}},
      {R"({"brokers": {"tradovate": {"Account_Spec": "x"}}})",
       {R"(unknown key "Account_Spec" in brokers.tradovate; did you mean "account_spec"?)"}},
      {R"({"brokers": {"projectx": {"enabled": "false"}}})",
       {R"(brokers.projectx.enabled is a string ("false") but its default is a boolean (false); a non-empty string counts as on)"}},
      {R"({"strategy": {"test_mode": 0, "eod_flatten": {"enabled": []}}})",
       {"strategy.test_mode is a number (0) but its default is a boolean (false); zero counts as off",
        "strategy.eod_flatten.enabled is an array but its default is a boolean (true); an empty array counts as off"}},
      {R"({"server": {"port": "5555"}})",
       {R"(server.port is a string ("5555") but its default is a number (5555))"}},
      {R"({"alerts": {"rate_limit_seconds": 1, "max_age_seconds": 30.5}})",
       {"alerts.max_age_seconds is a number (30.5), not a whole number"}},
      {R"({"alert_format": {"long_keywords": "UP"}})",
       {R"(alert_format.long_keywords is a string ("UP") but its default is an array)"}},
      {R"({"contracts": []})", {"contracts is an array but its default is an object"}},
      {R"({"server": {"port": null}})", {"server.port is null but its default is a number (5555)"}},
      // Keys whose default is null take any value; account objects take any keys.
      {R"({"brokers": {"tradovate": {"account_id": "abc"}, "projectx": {"accounts": [{"id": 1, "nickname": "x"}]}}})", {}},
      {R"({"server": {"hots": "h", "port": true}, "logging": 5})",
       {R"(unknown key "hots" in server; did you mean "host"?)",
        "server.port is a boolean (true) but its default is a number (5555)",
        "logging is a number (5) but its default is an object"}},
      {"[1]", {}},
      // The accounts' own findings come after the keys of the whole file.
      {R"({"brokers": {"projectx": {"accounts": [{"id": 1, "enabled": "no"}], "enabeld": true}}, "sever": {}})",
       {R"(unknown key "enabeld" in brokers.projectx; did you mean "enabled"?)",
        R"(unknown key "sever" at the top level; did you mean "server"?)",
        R"(brokers.projectx.accounts[0]: "enabled" is a string ("no"), not a boolean; a non-empty string counts as on, so the account is enabled)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // A tree that is not an object, such as [1], must come back with an empty list rather than an
    // exception, as it has no keys to look at.
    EXPECT_EQ(config_warnings(JsonValue::parse(c.file)), c.want);
  }
}

// A swap of two neighbouring letters costs 2, not 1, because it is counted as two separate edits:
// "prot" becomes "port" by changing r to o and o to r. "kitten" becomes "sitting" in 3: k to s, e
// to i, and a g added. Against an empty string the distance is the other string's length.
TEST(EditDistance, CountsSingleCharacterEdits) {
  struct Case { const char* a; const char* b; std::size_t want; };
  const Case cases[] = {
      {"", "", 0}, {"port", "port", 0}, {"port", "", 4}, {"prot", "port", 2},
      {"host", "hots", 2}, {"enabeld", "enabled", 2}, {"minutes", "minute", 1}, {"kitten", "sitting", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(edit_distance(c.a, c.b), c.want);
    // The distance must not depend on the order of its arguments, since an insertion in one
    // direction is a deletion in the other.
    EXPECT_EQ(edit_distance(c.b, c.a), c.want);
  }
}

}  // namespace
}  // namespace bv::config_check

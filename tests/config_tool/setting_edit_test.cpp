/*
 * Checks, through tables of cases, how one edit given as text changes a settings document. The
 * argument becomes a JSON value and the dotted path a key path; with_setting, without_setting or
 * without_element then returns the edited document, which is compared as spaced JSON text. Refused
 * edits are compared by the exact message of the ToolError. Many rows rest on the program's
 * default settings, such as port 5555 or the keywords LONG, BUY and BULL, so changing a default
 * can change what is expected here.
 */
#include <gtest/gtest.h>

#include "common/json_text.hpp"
#include "config_check/error_line.hpp"
#include "tools/config/setting_edit.hpp"

namespace bv::config_tool {
namespace {

// Text that parses as JSON becomes that value, and the rest stays a string: 6000 is a number,
// "5555" in its own quotes is a string, and the unfinished [1, is kept as typed. 1e400 is kept as
// text too, since it lies beyond the range of a double.
TEST(ValueFromArgument, JsonWhenItParsesElseText) {
  struct Case { const char* text; JsonValue want; };
  const Case cases[] = {
      {"6000", 6000},          {"-3", -3},          {"0.25", 0.25},   {"true", true},      {"null", nullptr},
      {"\"5555\"", "5555"},    {"[\"UP\"]", JsonValue::array({"UP"})}, {"{}", JsonValue::object()},
      {"localhost", "localhost"}, {"no", "no"},    {"", ""},         {"1e400", "1e400"},  {"[1,", "[1,"},
      {"0.0.0.0", "0.0.0.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const JsonValue got = value_from_argument(c.text);
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(got.type_name(), c.want.type_name());
    // Checked apart from equality, so that 6000 read as 6000.0 fails even where the two numbers
    // compare equal.
    EXPECT_EQ(got.is_number_float(), c.want.is_number_float());
  }
}

// Edits compared in the file's text form, so that key order counts.
std::string edited(const char* file, const char* path, const char* value, bool force = false) {
  // A ToolError from the edit passes through to the caller, which the refusal test below relies
  // on.
  return to_json_text(with_setting(JsonValue::parse(file), parse_key_path(path), value_from_argument(value), force),
                      JsonStyle::spaced);
}

TEST(WithSetting, ChangesTheFileOnlyAtThePath) {
  struct Case { const char* file; const char* path; const char* value; bool force; const char* want; };
  // Missing sections are created on the way, so server.port on {} yields a server object first.
  // For a list the index may run up to its length: with the default LONG, BUY, BULL, index 1
  // replaces BUY and index 3 appends. An element can be written accounts.0 or accounts[0]. A key
  // unknown to the defaults needs no force when the file already holds it or the unknown section
  // around it, as with "port " and zzz.b.
  const Case cases[] = {
      {"{}", "server.port", "6000", false, R"({"server": {"port": 6000}})"},
      // Order and unknown keys stay; a new key goes last in its object.
      {R"({"zzz": 1, "server": {"host": "h", "port ": 1}})", "server.port", "6000", false,
       R"({"zzz": 1, "server": {"host": "h", "port ": 1, "port": 6000}})"},
      {R"({"server": {"port": 6000, "host": "h"}})", "server.port", "6001", false, R"({"server": {"port": 6001, "host": "h"}})"},
      {"{}", "alerts.rate_limit_seconds", "1", false, R"({"alerts": {"rate_limit_seconds": 1}})"},
      {"{}", "strategy.mes.contracts", "2.0", false, R"({"strategy": {"mes": {"contracts": 2.0}}})"},
      {"{}", "brokers.tradovate.account_id", "\"ab\"", false, R"({"brokers": {"tradovate": {"account_id": "ab"}}})"},
      {"{}", "server.host", "0.0.0.0", false, R"({"server": {"host": "0.0.0.0"}})"},
      // A list the file leaves out starts as the default list: lists replace, never merge.
      {"{}", "alert_format.long_keywords.1", "UP", false, R"({"alert_format": {"long_keywords": ["LONG", "UP", "BULL"]}})"},
      {"{}", "alert_format.long_keywords.3", "UP", false,
       R"({"alert_format": {"long_keywords": ["LONG", "BUY", "BULL", "UP"]}})"},
      {"{}", "brokers.projectx.accounts.0", R"({"id": 1, "name": "A"})", false,
       R"({"brokers": {"projectx": {"accounts": [{"id": 1, "name": "A"}]}}})"},
      {R"({"brokers": {"projectx": {"accounts": [{"id": 1, "name": "A", "x": 1}, {"id": 2}]}}})",
       "brokers.projectx.accounts.1.enabled", "false", false,
       R"({"brokers": {"projectx": {"accounts": [{"id": 1, "name": "A", "x": 1}, {"id": 2, "enabled": false}]}}})"},
      {R"({"brokers": {"projectx": {"accounts": [{"id": 1}]}}})", "brokers.projectx.accounts[0].nickname", "Main",
       false, R"({"brokers": {"projectx": {"accounts": [{"id": 1, "nickname": "Main"}]}}})"},
      // Keys of the user's own sections are the user's.
      {R"({"zzz": {"a": 1}})", "zzz.b", "2", false, R"({"zzz": {"a": 1, "b": 2}})"},
      {R"({"server": {"port ": 1}})", "server.port ", "\"x\"", false, R"({"server": {"port ": "x"}})"},
      // --force lets through what is refused below.
      {"{}", "server.prot", "1", true, R"({"server": {"prot": 1}})"},
      {"{}", "server.port", "abc", true, R"({"server": {"port": "abc"}})"},
      {"{}", "extra.deep.key", "1", true, R"({"extra": {"deep": {"key": 1}}})"},
      {R"({"brokers": {"projectx": {"accounts": [{"id": 1}]}}})", "brokers.projectx.accounts.0.enabled", "no",
       true, R"({"brokers": {"projectx": {"accounts": [{"id": 1, "enabled": "no"}]}}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.path + " " + c.value);
    EXPECT_EQ(edited(c.file, c.path, c.value, c.force), c.want);
  }
}

TEST(WithSetting, RefusesMistakesWithTheirReason) {
  struct Case { const char* file; const char* path; const char* value; bool force; const char* message; };
  // The rows with force false are refused for an unknown key or a value of the wrong type, and
  // their messages offer --force. The rows with force true are refused because the path leads
  // nowhere: through a number, through a list by a word, or past a list's end. On an empty list
  // accounts.1 is refused because only index 0 appends. With one element, accounts.1.enabled is
  // refused without that hint, as there is no element 1 to hold the key.
  const Case cases[] = {
      {"{}", "server.prot", "1", false, R"(error: unknown key "prot" in server; did you mean "port"? Add --force to add it anyway)"},
      {"{}", "sever.port", "1", false, R"(error: unknown key "sever" at the top level; did you mean "server"? Add --force to add it anyway)"},
      {"{}", "server.port", "abc", false,
       R"(error: server.port takes a number (default 5555), not a string ("abc"); add --force to set it anyway)"},
      {"{}", "brokers.projectx.enabled", "yes", false,
       R"(error: brokers.projectx.enabled takes a boolean (default false), not a string ("yes"), and a non-empty string counts as on; add --force to set it anyway)"},
      {"{}", "server", "5", false, "error: server takes an object, not a number (5); add --force to set it anyway"},
      {"{}", "alert_format.long_keywords.0", "7", false,
       R"(error: alert_format.long_keywords.0 takes a string (default "LONG"), not a number (7); add --force to set it anyway)"},
      {R"({"brokers": {"projectx": {"accounts": [{"id": 1}]}}})", "brokers.projectx.accounts.0.enabled", "no", false,
       R"(error: brokers.projectx.accounts.0.enabled takes a boolean, not a string ("no"), and a non-empty string counts as on; add --force to set it anyway)"},
      {R"({"brokers": {"projectx": {"accounts": [{"id": 1}]}}})", "brokers.projectx.accounts.0.enabeld", "false", false,
       R"(error: unknown key "enabeld" in brokers.projectx.accounts.0; did you mean "enabled"? Add --force to add it anyway)"},
      // Whatever --force says.
      {"{}", "brokers.projectx.accounts.1", "{}", true,
       "error: brokers.projectx.accounts has 0 elements; brokers.projectx.accounts.1 is not one of them "
       "(brokers.projectx.accounts.0 appends)"},
      {R"({"brokers": {"projectx": {"accounts": [{"id": 1}]}}})", "brokers.projectx.accounts.1.enabled", "true", true,
       "error: brokers.projectx.accounts has 1 element; brokers.projectx.accounts.1 is not one of them"},
      {"{}", "brokers.projectx.accounts.first.id", "1", true,
       "error: brokers.projectx.accounts is a list: name an element by its index, such as brokers.projectx.accounts.0"},
      {"{}", "server.port.x", "1", true, "error: server.port is a number (5555) by default and holds no settings"},
      {R"({"server": 5})", "server.port", "1", true, "error: server is a number (5) in the file and holds no settings"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.path + " " + c.value);
    try {
      edited(c.file, c.path, c.value, c.force);
      // Reached only when the edit went through. ADD_FAILURE records that without leaving the
      // test, so the remaining rows still run.
      ADD_FAILURE() << "not refused";
    } catch (const ToolError& error) {
      // The text is copied into a std::string because EXPECT_EQ on two char pointers would compare
      // addresses.
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
}

// Removals compared in the file's text form, so that key order counts.
TEST(WithoutSetting, TakesOutTheKeyAndTheSectionsItLeavesEmpty) {
  struct Case { const char* file; const char* path; const char* want; };
  // Emptied sections go from the inside out: taking contracts from strategy.mes empties mes, then
  // strategy, and both disappear, while a remaining runner_contracts keeps them. The climb stops
  // at a list element, so accounts.0.x.y removes x but leaves {"id": 1}, and an element with
  // nothing left stays as {}. Dropping it would shift the index of every element after it.
  const Case cases[] = {
      {R"({"server": {"port": 1, "host": "h"}})", "server.port", R"({"server": {"host": "h"}})"},
      {R"({"strategy": {"mes": {"contracts": 2}}, "server": {"port": 1}})", "strategy.mes.contracts",
       R"({"server": {"port": 1}})"},
      {R"({"strategy": {"mes": {"contracts": 2, "runner_contracts": 0}}})", "strategy.mes.contracts",
       R"({"strategy": {"mes": {"runner_contracts": 0}}})"},
      {R"({"server": {}, "zzz": 1})", "server", R"({"zzz": 1})"},
      // Exactly the key named: a stray space is a key of its own.
      {R"({"server": {"port ": 1, "port": 2}})", "server.port ", R"({"server": {"port": 2}})"},
      // A list element stays, even when the removal empties it.
      {R"({"brokers": {"projectx": {"accounts": [{"id": 1, "x": {"y": 1}}]}}})", "brokers.projectx.accounts.0.x.y",
       R"({"brokers": {"projectx": {"accounts": [{"id": 1}]}}})"},
      {R"({"brokers": {"projectx": {"accounts": [{"x": 1}]}}})", "brokers.projectx.accounts[0].x",
       R"({"brokers": {"projectx": {"accounts": [{}]}}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.path);
    EXPECT_EQ(to_json_text(without_setting(JsonValue::parse(c.file), parse_key_path(c.path)), JsonStyle::spaced),
              c.want);
  }
}

TEST(WithoutElement, TakesItOutOfTheFilesListOrTheDefaultOne) {
  struct Case { const char* file; const char* path; std::size_t index; const char* want; };
  // Indexes count from zero, so index 1 of three accounts takes out id 2. A list that loses its
  // last element stays in the file as [], unlike an emptied section, because a list in the file
  // replaces the default one. In the last row the file has no keywords, so the default three are
  // taken, BULL at index 2 is dropped and the other two are written after zzz.
  const Case cases[] = {
      {R"({"brokers": {"projectx": {"accounts": [{"id": 1}, {"id": 2}, {"id": 3}]}}})", "brokers.projectx.accounts", 1,
       R"({"brokers": {"projectx": {"accounts": [{"id": 1}, {"id": 3}]}}})"},
      {R"({"brokers": {"projectx": {"accounts": [{"id": 1}]}}})", "brokers.projectx.accounts", 0,
       R"({"brokers": {"projectx": {"accounts": []}}})"},
      {R"({"zzz": 1})", "alert_format.long_keywords", 2, R"({"zzz": 1, "alert_format": {"long_keywords": ["LONG", "BUY"]}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.path);
    EXPECT_EQ(to_json_text(without_element(JsonValue::parse(c.file), parse_key_path(c.path), c.index), JsonStyle::spaced),
              c.want);
  }
}

}  // namespace
}  // namespace bv::config_tool

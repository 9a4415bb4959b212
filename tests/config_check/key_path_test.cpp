/*
 * Follows a key path from typed text to the value it names: parse_key_path splits the text,
 * find_setting walks a tree with the parts, and closest_setting offers an existing path for one
 * that may be misspelt. Parts stay strings even for list indexes, so the container reached at each
 * step decides whether "0" is a key or a position.
 */
#include <gtest/gtest.h>

#include "config_check/error_line.hpp"
#include "config_check/key_path.hpp"

namespace bv::config_check {
namespace {

TEST(ParseKeyPath, TakesDotsAndTheIndexFormOfTheMessages) {
  struct Case { const char* text; KeyPath want; };
  const Case cases[] = {
      {"server", {"server"}},
      {"server.port", {"server", "port"}},
      {"brokers.projectx.accounts.0.enabled", {"brokers", "projectx", "accounts", "0", "enabled"}},
      {"brokers.projectx.accounts[0].enabled", {"brokers", "projectx", "accounts", "0", "enabled"}},
      {"a[1][2]", {"a", "1", "2"}},
      {"a[3]", {"a", "3"}},
      {"server.port ", {"server", "port "}},  // a key with a space is a key of its own
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_key_path(c.text), c.want);
  }
}

TEST(ParseKeyPath, RefusesWhatNamesNoSetting) {
  // A part may not be empty, an index in brackets takes digits only and needs a key before it, and
  // a closing bracket may be followed by another bracket, by a dot and a key, or by the end.
  for (const char* text : {"", ".", "server.", ".server", "server..port", "[0]", "a[", "a[x]", "a[-1]", "a[0]b", "a[0]."}) {
    SCOPED_TRACE(text);
    try {
      parse_key_path(text);
      // Without this line a path that parsed by mistake would pass the case unnoticed.
      ADD_FAILURE() << "parsed";
    } catch (const ToolError& error) {
      EXPECT_EQ(std::string(error.what()),
                "error: \"" + std::string(text) + "\" is not a key path (write it as section.key, with list "
                "elements by index: brokers.projectx.accounts.0.enabled)");
    }
  }
}

TEST(FindSetting, WalksObjectsByKeyAndListsByIndex) {
  const JsonValue tree = JsonValue::parse(R"({"a": {"b": [10, {"c": null}]}, "d": 1})");
  struct Case { KeyPath path; const JsonValue* want; };
  // The wanted values are addresses inside the tree, so a copy would not do, and a setting that
  // holds null (a.b.1.c) stays distinct from one that is absent (nullptr). An empty path gives the
  // root. "01x" must be refused as a whole, not read as 1.
  const Case cases[] = {
      {{"a", "b", "0"}, &tree["a"]["b"][0]},
      {{"a", "b", "1", "c"}, &tree["a"]["b"][1]["c"]},
      {{"d"}, &tree["d"]},
      {{}, &tree},
      {{"a", "b", "2"}, nullptr},
      {{"a", "b", "x"}, nullptr},
      {{"a", "b", "01x"}, nullptr},
      {{"d", "e"}, nullptr},
      {{"e"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(key_path_text(c.path));
    EXPECT_EQ(find_setting(tree, c.path), c.want);
  }
}

TEST(ClosestSetting, PicksTheNearestWholePath) {
  const JsonValue tree = JsonValue::parse(
      R"({"server": {"port": 1, "host": "h"}, "brokers": {"projectx": {"accounts": [{"id": 1, "enabled": true}]}}})");
  struct Case { const char* wanted; const char* want; };
  const Case cases[] = {
      {"server.prot", "server.port"},
      {"sever.host", "server.host"},
      {"server", "server"},
      {"brokers.projectx.accounts.0.enabeld", "brokers.projectx.accounts.0.enabled"},
      {"brokers.projectx.accounts.1.id", "brokers.projectx.accounts.0.id"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wanted);
    EXPECT_EQ(closest_setting(tree, c.wanted), c.want);
  }
  // An empty tree has no path to offer, and the answer is then an empty string.
  EXPECT_EQ(closest_setting(JsonValue::object(), "x"), "");
}

}  // namespace
}  // namespace bv::config_check

/*
 * Tests the merge that lays one JSON object over another and the step that expands a leading ~ in
 * path settings. Both take parsed JSON and hand back a new value, so the tests compare that result
 * with expected text or fields and also check that the arguments stay as they were. Input nested
 * far too deep has to end in JsonDepthError.
 */
#include <gtest/gtest.h>

#include "common/json_depth.hpp"
#include "common/json_text.hpp"
#include <brackenvolde/config_loader.hpp>
#include "tests/config/config_files.hpp"
#include "tests/support/temp_home.hpp"

namespace bv::config_loader {
namespace {

JsonValue json(const char* text) { return JsonValue::parse(text); }
// Comparing printed text instead of values pins key order too: base keys keep their places and new
// ones go to the end, so b, a merged with c, a prints b, a, c.
std::string compact(const JsonValue& value) { return to_json_text(value, JsonStyle::compact); }

TEST(DeepMerge, MergesObjectsAndReplacesEverythingElse) {
  struct Case { const char* base; const char* override; const char* want; };
  const Case cases[] = {
      {R"({"a":{"x":1,"y":2},"b":3})", R"({"a":{"y":20,"z":30}})", R"({"a":{"x":1,"y":20,"z":30},"b":3})"},
      {R"({"a":[1,2,3]})", R"({"a":["UP"]})", R"({"a":["UP"]})"},
      {R"({"a":{"x":1}})", R"({"a":null})", R"({"a":null})"},
      {R"({"a":{"x":1}})", R"({"a":[1]})", R"({"a":[1]})"},
      {R"({"a":5})", R"({"a":{"x":1}})", R"({"a":{"x":1}})"},
      {R"({"b":1,"a":2})", R"({"c":3,"a":4})", R"({"b":1,"a":4,"c":3})"},
      {R"({"a":{"b":{"c":1,"d":2}}})", R"({"a":{"b":{"d":3}}})", R"({"a":{"b":{"c":1,"d":3}}})"},
      {R"({"a":1})", R"({})", R"({"a":1})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " <- " + c.override);
    const JsonValue base = json(c.base);
    const JsonValue override = json(c.override);
    EXPECT_EQ(compact(_deep_merge(base, override)), c.want);
    // Parsing the case text again gives a fresh value, so a merge that wrote into either argument
    // would show up here.
    EXPECT_EQ(base, json(c.base));
    EXPECT_EQ(override, json(c.override));
  }
}

TEST(DeepMerge, RefusesNestingTooDeepToWalk) {
  JsonValue override = JsonValue::object();
  // An array replaces what it meets instead of being merged key by key, so the depth limit has to
  // hold on that path as well. Building the value outside EXPECT_THROW means the exception must
  // come from the merge.
  override["server"] = testing::nested_arrays(100000);
  EXPECT_THROW(_deep_merge(DEFAULTS, override), JsonDepthError);
}

class ExpandPaths : public ::testing::Test {
 protected:
  testing::TempHome home_;
  // Must stay below home_: members are initialised in declaration order and this one reads
  // home_.path().
  std::string h_ = home_.path().string();
};

TEST_F(ExpandPaths, ExpandsStringsUnderPathKeysOnly) {
  struct Case { const char* key; const char* value; bool expanded; };
  const Case cases[] = {
      {"log_file", "~/a.log", true},
      {"state_path", "~/s", true},
      {"profile", "~/p", true},         // "file" anywhere in the key
      {"MyFILEname", "~/f", true},      // in any case
      {"base_url", "~/u", false},
      {"host", "~", false},
      {"search_text", "~MES", false},
      {"file_ends_path_not", "~/x", true},
      {"log_file", "relative.log", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    JsonValue data = JsonValue::object();
    data[c.key] = c.value;
    // substr(1) drops the ~ and keeps the slash, so "~/a.log" becomes the home path followed by
    // "/a.log".
    const std::string want = c.expanded ? h_ + std::string(c.value).substr(1) : c.value;
    EXPECT_EQ(_expand_paths(data)[c.key], want);
  }
}

TEST_F(ExpandPaths, WalksObjectsAndObjectsInArraysButNotStringsInArrays) {
  const JsonValue data = json(R"({
      "a": {"b": {"log_file": "~/deep.log", "n": 5}},
      "accounts": [{"credentials_file": "~/acct.json"}, "~/plain", ["~/inner"]],
      "files": ["~/x", "~/y"],
      "port_file": 7})");
  const JsonValue got = _expand_paths(data);
  EXPECT_EQ(got["a"]["b"]["log_file"], h_ + "/deep.log");
  EXPECT_EQ(got["a"]["b"]["n"], 5);
  EXPECT_EQ(got["accounts"][0]["credentials_file"], h_ + "/acct.json");
  EXPECT_EQ(got["accounts"][1], "~/plain");
  EXPECT_EQ(got["accounts"][2][0], "~/inner");
  // The key contains "file", but its value is an array, and bare strings in arrays are left alone
  // whatever the key.
  EXPECT_EQ(got["files"], json(R"(["~/x","~/y"])"));
  EXPECT_EQ(got["port_file"], 7);
  EXPECT_EQ(data["a"]["b"]["log_file"], "~/deep.log");  // argument untouched
  EXPECT_EQ(compact(got).substr(0, 5), R"({"a":)");        // key order kept
}

TEST_F(ExpandPaths, RefusesNestingTooDeepToWalk) {
  JsonValue data = JsonValue::object();
  data["a"] = testing::nested_arrays(100000);
  EXPECT_THROW(_expand_paths(data), JsonDepthError);
}

}  // namespace
}  // namespace bv::config_loader

/*
 * Checks the lines that report how loaded settings differ from the defaults. Each row pairs a
 * loaded document with the exact lines expected, in order, against one shared defaults document.
 * Differences inside objects are named by dotted path, while a changed list is shown whole.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/config/settings_diff.hpp"

namespace bv::config_tool {
namespace {

using Lines = std::vector<std::string>;

TEST(SettingsDiff, OneLinePerSettingThatDiffers) {
  const JsonValue defaults = JsonValue::parse(
      R"({"server": {"port": 5555, "host": "localhost"}, "alerts": {"rate": 0.1, "keys": ["A", "B"]},
          "accounts": [], "id": null})");
  struct Case { const char* loaded; Lines want; };
  // A default that the loaded document leaves out gives no line: the third row has no alerts,
  // accounts or id, yet only its two server lines are expected. An unknown object is not walked
  // into, so server.extra is one line, and alerts set to 5 is one line showing the whole default
  // object.
  const Case cases[] = {
      {R"({"server": {"port": 5555, "host": "localhost"}, "alerts": {"rate": 0.1, "keys": ["A", "B"]}, "accounts": [], "id": null})",
       {}},
      {R"({"server": {"port": 6000, "host": "localhost"}, "alerts": {"rate": 1e-05, "keys": ["A"]},
           "accounts": [{"id": 1, "name": "A"}], "id": 42})",
       {"server.port: 6000 (default: 5555)", "alerts.rate: 1e-05 (default: 0.1)",
        R"(alerts.keys: ["A"] (default: ["A", "B"]))", R"(accounts: [{"id": 1, "name": "A"}] (default: []))",
        "id: 42 (default: null)"}},
      // Values in JSON: the text "5555" is not the number.
      {R"({"server": {"port": "5555", "host": "l\u00e9"}})",
       {R"(server.port: "5555" (default: 5555))", R"(server.host: "l\u00e9" (default: "localhost"))"}},
      // Equal values of another number kind are the same setting.
      {R"({"server": {"port": 5555.0}, "alerts": {"rate": 0.1}})", {}},
      {R"({"server": {"port": 5555, "extra": {"a": 1}}, "zzz": [1], "alerts": 5})",
       {R"(server.extra: {"a": 1} (unknown key))", "zzz: [1] (unknown key)",
        R"(alerts: 5 (default: {"rate": 0.1, "keys": ["A", "B"]}))"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loaded);
    EXPECT_EQ(settings_diff(JsonValue::parse(c.loaded), defaults), c.want);
  }
}

}  // namespace
}  // namespace bv::config_tool

#include <gtest/gtest.h>

#include <optional>

#include "config_check/server_port.hpp"

namespace bv::config_check {
namespace {

// The launcher, the server and check all read server.port through this one rule, so a
// value one of them takes and another refuses would serve on one port and open pages on
// another.
TEST(ServerPort, AWholeNumberInRangeWhateverItsJsonForm) {
  struct Case { const char* json; std::optional<int> want; };
  const Case cases[] = {
      {"6001", 6001},   {"6001.0", 6001}, {"1", 1},           {"65535", 65535},
      {"6.001e3", 6001},
      {"0", {}},        {"-1", {}},       {"65536", {}},      {"6001.5", {}},
      {"1e300", {}},    {"-0.0", {}},
      // Beyond the signed range: read as signed it would be negative.
      {"18446744073709551615", {}},
      {"9223372036854781809", {}},  // 2^63 + 6001: cut to 16 bits, it would be 6001
      {"4294973297", {}},           // 2^32 + 6001
      {"true", {}},     {"null", {}},     {"\"6001\"", {}},   {"[6001]", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(port_number(JsonValue::parse(c.json)), c.want);
  }
}

TEST(ServerPort, FoundUnderServerOnly) {
  struct Case { const char* json; std::optional<int> want; };
  const Case cases[] = {
      {R"({"server": {"port": 6001, "host": "localhost"}})", 6001},
      {R"({"server": {"port": 6001.5}})", {}},
      {R"({"server": {"host": "localhost"}})", {}},
      {R"({"server": {"Port": 6001}})", {}},
      {R"({"server": [6001]})", {}},
      {R"({"server": 6001})", {}},
      {R"({"port": 6001})", {}},
      {"{}", {}},
      {"[]", {}},
      {"6001", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(configured_port(JsonValue::parse(c.json)), c.want);
  }
}

}  // namespace
}  // namespace bv::config_check

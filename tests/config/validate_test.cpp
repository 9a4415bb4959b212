/*
 * Pins what _validate_config says about a config, down to the exact wording and order of its
 * messages. Settings with a bad value are gathered into a list of problems, while a value of the
 * wrong JSON kind stops the check with ConfigTypeError. Most inputs are small fragments merged
 * over the defaults, so a fragment only has to name the settings it changes. A few tests pass bare
 * objects instead, to show what happens when no defaults fill the gaps.
 */
#include <gtest/gtest.h>

#include <brackenvolde/config_loader.hpp>

namespace bv::config_loader {
namespace {

// The defaults with one fragment merged in, as load_config would see them.
JsonValue with(const char* fragment) { return _deep_merge(DEFAULTS, JsonValue::parse(fragment)); }

using Problems = std::vector<std::string>;

TEST(ValidateConfig, ReportsEachProblemWithItsExactText) {
  // An empty want means the config is accepted. The lists are compared in order, so the last case
  // also fixes the sequence of sections: server, brokers, strategy trims, then eod_flatten.
  struct Case { const char* fragment; Problems want; };
  // Numbers are compared without rounding, so port 65535.5 is out of range, and a huge integer
  // must be printed whole. Booleans count as 1 and 0: port true passes, false does not. A null
  // port is skipped. An id of 0 or an empty name counts as missing. For MES the default trim is 3,
  // of which runner_contracts is 1, so setting it to 0.5 gives 2.5, still over 2 contracts, while
  // false gives 2, which fits. Zero contracts turns the trim check off, and the es section has no
  // such check.
  const Case cases[] = {
      {"{}", {}},
      {R"({"server":{"port":0}})", {"server.port must be 1-65535, got 0"}},
      {R"({"server":{"port":65536}})", {"server.port must be 1-65535, got 65536"}},
      {R"({"server":{"port":-3}})", {"server.port must be 1-65535, got -3"}},
      {R"({"server":{"port":0.5}})", {"server.port must be 1-65535, got 0.5"}},
      {R"({"server":{"port":65535.0}})", {}},
      {R"({"server":{"port":65535.5}})", {"server.port must be 1-65535, got 65535.5"}},
      {R"({"server":{"port":1e300}})", {"server.port must be 1-65535, got 1e+300"}},
      {R"({"server":{"port":18446744073709551615}})",
       {"server.port must be 1-65535, got 18446744073709551615"}},
      {R"({"server":{"port":null}})", {}},
      {R"({"server":{"port":true}})", {}},
      {R"({"server":{"port":false}})", {"server.port must be 1-65535, got false"}},
      {R"({"server":{}})", {}},
      {R"({"brokers":{"projectx":{"enabled":true}}})",
       {"brokers.projectx.accounts is empty but projectx is enabled"}},
      {R"({"brokers":{"projectx":{"enabled":"false"}}})",  // a non-empty string is on
       {"brokers.projectx.accounts is empty but projectx is enabled"}},
      {R"({"brokers":{"projectx":{"enabled":true,"accounts":[{"id":1,"name":"a"},{"id":0,"name":""}]}}})",
       {"brokers.projectx.accounts[1] missing 'id'", "brokers.projectx.accounts[1] missing 'name'"}},
      {R"({"brokers":{"projectx":{"enabled":true,"accounts":[{"name":"a"}]}}})",
       {"brokers.projectx.accounts[0] missing 'id'"}},
      {R"({"brokers":{"projectx":{"enabled":false,"accounts":[{}]}}})", {}},
      {R"({"brokers":{"tradovate":{"enabled":true}}})",
       {"brokers.tradovate.account_id required when enabled",
        "brokers.tradovate.account_spec required when enabled"}},
      {R"({"brokers":{"tradovate":{"enabled":1,"account_id":7,"account_spec":"x"}}})", {}},
      {R"({"strategy":{"mes":{"contracts":2}}})", {"MES trim contracts (3) exceed total contracts (2)"}},
      {R"({"strategy":{"mes":{"contracts":3}}})", {}},
      {R"({"strategy":{"mes":{"contracts":0}}})", {}},
      {R"({"strategy":{"mes":{"contracts":2.5}}})", {"MES trim contracts (3) exceed total contracts (2.5)"}},
      {R"({"strategy":{"mes":{"contracts":2,"runner_contracts":0.5}}})",
       {"MES trim contracts (2.5) exceed total contracts (2)"}},
      {R"({"strategy":{"mes":{"contracts":2,"runner_contracts":false}}})", {}},
      {R"({"strategy":{"mnq":{"contracts":4}}})", {"MNQ trim contracts (5) exceed total contracts (4)"}},
      {R"({"strategy":{"es":{"contracts":1,"first_trim_contracts":5}}})", {}},
      {R"({"strategy":{"eod_flatten":{"enabled":false,"hour":99}}})", {}},
      {R"({"strategy":{"eod_flatten":{"hour":24,"minute":60}}})",
       {"strategy.eod_flatten.hour must be 0-23, got 24", "strategy.eod_flatten.minute must be 0-59, got 60"}},
      {R"({"strategy":{"eod_flatten":{"hour":23.5}}})", {"strategy.eod_flatten.hour must be 0-23, got 23.5"}},
      {R"({"strategy":{"eod_flatten":{"minute":-0.0}}})", {}},
      {R"({"server":{"port":0},"brokers":{"tradovate":{"enabled":true,"account_id":1}},"strategy":{"mnq":{"contracts":1},"eod_flatten":{"minute":70}}})",
       {"server.port must be 1-65535, got 0", "brokers.tradovate.account_spec required when enabled",
        "MNQ trim contracts (5) exceed total contracts (1)", "strategy.eod_flatten.minute must be 0-59, got 70"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fragment);
    EXPECT_EQ(_validate_config(with(c.fragment)), c.want);
  }
}

TEST(ValidateConfig, AbsentSectionsReadAsEmpty) {
  // No defaults are merged here, so missing sections must neither throw nor count as enabled.
  EXPECT_EQ(_validate_config(JsonValue::object()), Problems{});
  // With no defaults the missing part of the trim counts as 0, so the total is 0 + 2 = 2, one more
  // than the single contract.
  EXPECT_EQ(_validate_config(JsonValue::parse(R"({"strategy":{"mes":{"contracts":1,"runner_contracts":2}}})")),
            Problems{"MES trim contracts (2) exceed total contracts (1)"});
  // Flattening is on but has no hour or minute, and the values assumed for them must be in range.
  EXPECT_EQ(_validate_config(JsonValue::parse(R"({"strategy":{"eod_flatten":{"enabled":true}}})")), Problems{});
}

TEST(ValidateConfig, SkipAccountCheckSkipsOnlyProjectX) {
  const JsonValue data = with(R"({"brokers":{"projectx":{"enabled":true},"tradovate":{"enabled":true,"account_id":1}}})");
  // The second argument drops the ProjectX accounts check, while the Tradovate problem in the same
  // config is still reported.
  EXPECT_EQ(_validate_config(data, true), Problems{"brokers.tradovate.account_spec required when enabled"});
  // The extra parentheses are needed because the preprocessor splits macro arguments at commas
  // inside braces.
  EXPECT_EQ(_validate_config(data, false),
            (Problems{"brokers.projectx.accounts is empty but projectx is enabled",
                      "brokers.tradovate.account_spec required when enabled"}));
}

// The merge lets a value of another kind replace a default object, which is how these reach the
// validator. Null is not treated alike everywhere: a null port passes in the table above, but a
// null section or a null runner_contracts is a type error.
TEST(ValidateConfig, WrongKindsAreTypeErrorsWithTheirPlace) {
  struct Case { const char* fragment; const char* want; };
  const Case cases[] = {
      {R"({"server":{"port":"5555"}})", "server.port must be a number, got string"},
      {R"({"server":[]})", "server must be an object, got array"},
      {R"({"server":null})", "server must be an object, got null"},
      {R"({"brokers":{"tradovate":"on"}})", "brokers.tradovate must be an object, got string"},
      {R"({"brokers":{"projectx":{"enabled":true,"accounts":["a"]}}})",
       "brokers.projectx.accounts[0] must be an object, got string"},
      {R"({"brokers":{"projectx":{"enabled":true,"accounts":"a"}}})",
       "brokers.projectx.accounts must be an array, got string"},
      {R"({"strategy":{"mes":{"contracts":"2"}}})", "strategy.mes.contracts must be a number, got string"},
      {R"({"strategy":{"mnq":{"runner_contracts":null}}})", "strategy.mnq.runner_contracts must be a number, got null"},
      {R"({"strategy":{"mes":5}})", "strategy.mes must be an object, got number"},
      {R"({"strategy":{"eod_flatten":{"minute":[1]}}})", "strategy.eod_flatten.minute must be a number, got array"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fragment);
    // A try block is used instead of EXPECT_THROW so that the message, with the setting's full
    // path and the kind found, can be compared.
    try {
      _validate_config(with(c.fragment));
      // Reached only if the call returned normally. The failure is not fatal, so the remaining
      // cases still run.
      ADD_FAILURE() << "no ConfigTypeError";
    } catch (const ConfigTypeError& e) {
      EXPECT_STREQ(e.what(), c.want);
    }
  }
  // The root itself has to be an object. Only the exception type is checked here.
  EXPECT_THROW(_validate_config(JsonValue::array()), ConfigTypeError);
}

TEST(ValidationError, MessageListsEveryProblemOnItsOwnLine) {
  const ValidationError error({"brokers.tradovate.account_id required when enabled",
                               "brokers.tradovate.account_spec required when enabled"});
  // The whole string is compared, so a newline after the last problem would fail the test.
  EXPECT_STREQ(error.what(),
               "Config validation failed:\n"
               "  - brokers.tradovate.account_id required when enabled\n"
               "  - brokers.tradovate.account_spec required when enabled");
  EXPECT_EQ(error.problems().size(), 2u);
}

}  // namespace
}  // namespace bv::config_loader

/*
 * Checks the accessors that read accounts and test mode from the process-wide current
 * configuration. A test writes a small JSON file, makes it current with init_config, then asks the
 * accessors what they see. Because that configuration is shared state, the tests also cover what
 * happens around a change of it: calls made before the first init_config, an init_config that
 * fails, nodes still held after a replacement, and replacement while other threads read.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <iostream>
#include <thread>
#include <vector>

#include <brackenvolde/config_loader.hpp>
#include "tests/config/config_files.hpp"
#include "tests/support/temp_home.hpp"

namespace bv::config_loader {
namespace {

namespace fs = std::filesystem;

// Each test makes the configuration it reads current first.
class Accounts : public ::testing::Test {
 protected:
  // Makes a configuration with these accounts current.
  void init_with_accounts(const std::string& accounts, const std::string& strategy = "{}") {
    // Every call overwrites the same file. Both arguments are spliced in as JSON text, so accounts
    // must be a whole array such as [{"id": 1}] and strategy a whole value.
    const fs::path path = home_.path() / "config.json";
    testing::write_text(path, R"({"brokers": {"projectx": {"accounts": )" + accounts +
                                  R"(}}, "strategy": )" + strategy + "}");
    init_config(path.string());
  }

  // The ids stay JSON values, so a list of them compares directly with the numbers in a test's
  // table.
  static std::vector<JsonValue> ids(const std::vector<ConfigNodePtr>& accounts) {
    std::vector<JsonValue> result;
    for (const ConfigNodePtr& account : accounts) result.push_back(account->get("id"));
    return result;
  }

  testing::TempHome home_;
};

TEST_F(Accounts, RolesFollowEnabledLeaderAndFollower) {
  struct Case {
    const char* accounts;
    std::vector<JsonValue> enabled;
    JsonValue leader;  // null when there is none
    std::vector<JsonValue> routing;
  };
  // An account without "enabled" is enabled; otherwise the truth of the value decides, so null, 0
  // and "" disable it while the text "false" does not. The leader is the first enabled account
  // whose "leader" is true, or else the first enabled one: in the second row account 1 is
  // disabled, so 2 leads. Routing leaves out the accounts whose "follower" is true, even the
  // leader. In the fourth row 1 has true and 2 has the non-empty text "no", which leaves 3.
  const Case cases[] = {
      {R"([{"id": 1}, {"id": 2, "enabled": false}, {"id": 3, "leader": true}])", {1, 3}, 3, {1, 3}},
      {R"([{"id": 1, "leader": true, "enabled": false}, {"id": 2}])", {2}, 2, {2}},
      {R"([{"id": 1}, {"id": 2, "leader": true}, {"id": 3, "leader": 1}])", {1, 2, 3}, 2, {1, 2, 3}},
      {R"([{"id": 1, "leader": true, "follower": true}, {"id": 2, "follower": "no"}, {"id": 3, "follower": 0}])",
       {1, 2, 3}, 1, {3}},
      {"[]", {}, nullptr, {}},
      {R"([{"id": 1, "enabled": null}, {"id": 2, "enabled": 0}, {"id": 3, "enabled": ""}])", {}, nullptr, {}},
      {R"([{"id": 1, "enabled": "false"}, {"id": 2, "enabled": [0]}])", {1, 2}, 1, {1, 2}},
      {R"([{"id": 1, "leader": false}, {"id": 2, "leader": null}])", {1, 2}, 1, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.accounts);
    init_with_accounts(c.accounts);
    EXPECT_EQ(ids(get_accounts()), c.enabled);
    const ConfigNodePtr leader = get_leader_account();
    // A null pointer becomes a JSON null here, which matches the null in the table.
    EXPECT_EQ(leader ? leader->get("id") : JsonValue(), c.leader);
    EXPECT_EQ(ids(get_order_routing_accounts()), c.routing);
  }
}

TEST_F(Accounts, ReturnsTheNodesOfTheCurrentConfiguration) {
  init_with_accounts(R"([{"id": 1, "name": "a"}])");
  const ConfigNodePtr current = current_config();
  // stored refers into the tree that current keeps alive, so current must stay in scope. The
  // comparisons below are between pointers: the accessors have to hand out these very nodes, and
  // equal copies would fail.
  const ConfigNodePtr& stored = current->path("brokers.projectx.accounts").at(0).node_ptr();
  EXPECT_EQ(get_accounts().at(0), stored);
  EXPECT_EQ(get_leader_account(), stored);
}

TEST_F(Accounts, NonObjectAccountIsATypeError) {
  // Loading accepts the text among the accounts; the error comes when the accounts are read.
  // Asking for the leader fails too, although the first account is a proper object.
  init_with_accounts(R"([{"id": 1}, "acct-2"])");
  EXPECT_THROW(get_accounts(), ConfigTypeError);
  EXPECT_THROW(get_leader_account(), ConfigTypeError);
}

TEST_F(Accounts, TestModeSettingsAsStored) {
  init_with_accounts("[]");
  EXPECT_EQ(is_test_mode(), false);
  EXPECT_EQ(get_test_account_id(), nullptr);
  // The stored value comes back as it stands, "yes" and not true, so a caller has to apply the
  // truth rule itself.
  init_with_accounts("[]", R"({"test_mode": "yes", "practice_account_id": 123456})");
  EXPECT_EQ(is_test_mode(), "yes");
  EXPECT_EQ(get_test_account_id(), 123456);
}

// Before init_config is the state a process starts in, and nothing can bring it back: the
// accessors are called in a fresh process, this test's own (the death test's child runs
// the test binary again for this test alone), which names each one that did not throw
// NotInitializedError.
TEST(AccessorsBeforeInitConfig, EachIsAnError) {
  // In the "fast" style the child would be a plain fork and would inherit the configuration that
  // an earlier test in this process made current.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto call_each = [] {
    const std::pair<const char*, std::function<void()>> accessors[] = {
        {"current_config", [] { current_config(); }},
        {"get_accounts", [] { get_accounts(); }},
        {"get_leader_account", [] { get_leader_account(); }},
        {"get_order_routing_accounts", [] { get_order_routing_accounts(); }},
        {"is_test_mode", [] { is_test_mode(); }},
        {"get_test_account_id", [] { get_test_account_id(); }},
    };
    for (const auto& [name, call] : accessors) {
      try {
        // A return without an exception is the failure here. It is reported on standard error,
        // which the parent requires to be empty, and the loop goes on so that one run names every
        // offender.
        call();
        std::cerr << name << " returned\n";
      } catch (const NotInitializedError&) {
      } catch (const std::exception& error) {
        std::cerr << name << " threw " << error.what() << "\n";
      }
    }
    // The child has to exit by itself: a death test fails when its statement simply returns.
    std::exit(0);
  };
  EXPECT_EXIT(call_each(), ::testing::ExitedWithCode(0), "^$");  // nothing on standard error
}

TEST_F(Accounts, FailedInitConfigKeepsTheCurrentConfiguration) {
  init_with_accounts(R"([{"id": 1}])");
  const fs::path broken = home_.path() / "broken.json";
  testing::write_text(broken, "{");
  // The new file must load completely before it replaces the current configuration; otherwise the
  // next line would find no accounts or only part of them.
  EXPECT_THROW(init_config(broken.string()), nlohmann::json::parse_error);
  EXPECT_EQ(ids(get_accounts()), std::vector<JsonValue>{1});
}

TEST_F(Accounts, SnapshotsSurviveReplacement) {
  init_with_accounts(R"([{"id": 1, "name": "first"}])");
  // This pointer alone keeps the first leader in use once the second configuration has taken its
  // place.
  const ConfigNodePtr old_leader = get_leader_account();
  init_with_accounts(R"([{"id": 2, "name": "second"}])");
  EXPECT_EQ(old_leader->get("name"), "first");
  EXPECT_EQ(get_leader_account()->get("name"), "second");
}

// A restarted server calls init_config while other threads keep reading: every read sees
// one whole configuration, old or new, and no node it holds goes away.
TEST_F(Accounts, InitConfigWhileOtherThreadsRead) {
  const fs::path one = home_.path() / "one.json";
  const fs::path two = home_.path() / "two.json";
  testing::write_text(one, R"({"brokers": {"projectx": {"accounts": [{"id": 1, "name": "one"}]}}})");
  // The leader stands second and the first account is a follower, so routing gives account 3
  // alone. Both files thus yield exactly one routing account, and a reader can check that without
  // knowing which file it saw.
  testing::write_text(two, R"({"brokers": {"projectx": {"accounts": [
      {"id": 2, "name": "two", "follower": true}, {"id": 3, "name": "two", "leader": true}]}},
      "strategy": {"test_mode": true}})");
  init_config(one.string());

  std::atomic<bool> stop{false};
  // The readers only count, and the main thread asserts once they have finished.
  std::atomic<int> bad_reads{0};
  std::atomic<long> reads{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        // A swap may fall between these calls, so the accounts may come from one file and the
        // leader from the other. Each result is therefore judged by itself and not against the
        // others.
        const std::vector<ConfigNodePtr> accounts = get_accounts();
        const ConfigNodePtr leader = get_leader_account();
        const std::vector<ConfigNodePtr> routing = get_order_routing_accounts();
        (void)is_test_mode();
        // A mixture of the two files would match neither pattern, for example two accounts of
        // which one is named "one".
        const bool whole_one = accounts.size() == 1 && accounts[0]->get("name") == "one";
        const bool whole_two = accounts.size() == 2 && accounts[0]->get("name") == "two" &&
                               accounts[1]->get("name") == "two";
        const bool leader_ok = leader && (leader->get("id") == 1 || leader->get("id") == 3);
        const bool routing_ok = routing.size() == 1;
        if (!(whole_one || whole_two) || !leader_ok || !routing_ok) ++bad_reads;
        ++reads;
      }
    });
  }
  // Readers may not get a core at once on a busy machine: swap until they have read a while.
  for (int i = 0; i < 100 || reads.load() < 100; ++i) {
    init_config(two.string());
    init_config(one.string());
  }
  stop = true;
  // A std::thread destroyed while still joinable ends the program, so every reader is joined
  // before the vector goes out of scope.
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(bad_reads.load(), 0);
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(get_accounts().size(), 1u);
}

}  // namespace
}  // namespace bv::config_loader

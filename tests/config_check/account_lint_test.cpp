/*
 * Tests the lint that warns about mistakes in the ProjectX accounts list, such as misspelt role
 * keys, flags that are not booleans, clashing leaders and repeated ids. The first test fixes the
 * exact sentences, which say what each mistake does to the account as well as what is wrong. The
 * second covers the spelling guess behind the "did you mean" hints. The last loads account lists
 * through the config library and compares its enabled, routing and leader accounts with those the
 * lint works out, since the warnings would mislead if the two disagreed.
 */
#include <gtest/gtest.h>

#include <optional>

#include <brackenvolde/config_loader.hpp>
#include "config_check/account_lint.hpp"
#include "tests/config/config_files.hpp"
#include "tests/support/temp_home.hpp"

namespace bv::config_check {
namespace {

using Lines = std::vector<std::string>;

TEST(AccountWarnings, NamesWhatTheRoleAccessorsMakeOfEachMistake) {
  // The text is the projectx section alone, not a whole config, though the messages give full
  // paths from brokers down. An empty want means no warnings.
  struct Case { const char* projectx; Lines want; };
  // Flags go by truthiness: "false" is on because it is a non-empty string, while 0, null and ""
  // are off. In the case with enabled 0 and leader 1, both accounts end up off, so after the four
  // flag warnings comes a fifth saying that no account leads. Ids are compared by value: 7 and 7.0
  // match but "7" does not, and with one of the three matches a follower, 2 of them route orders.
  // Ids of 0 and missing ids are not reported as duplicates. Warnings that nothing routes need
  // projectx itself to be on.
  const Case cases[] = {
      {R"({"enabled": true, "accounts": [{"id": 1, "name": "A", "leader": true}, {"id": 2, "name": "B"}]})", {}},
      // Keys of the user's own are fine, even short ones near a role key.
      {R"({"accounts": [{"id": 1, "name": "A", "ids": [1], "nick": "a", "credentials_file": "~/a"}]})", {}},
      {R"({"accounts": [{"id": 2, "name": "Paused", "enabled": "false"}]})",
       {R"(brokers.projectx.accounts[0] ("Paused"): "enabled" is a string ("false"), not a boolean; a non-empty string counts as on, so the account is enabled)"}},
      {R"({"accounts": [{"id": 2, "name": "Copy", "follower": "no"}]})",
       {R"(brokers.projectx.accounts[0] ("Copy"): "follower" is a string ("no"), not a boolean; a non-empty string counts as on, so the account is kept out of order routing)"}},
      {R"({"accounts": [{"id": 1, "enabled": 0, "leader": 1}, {"id": 2, "enabled": null, "follower": ""}]})",
       {R"(brokers.projectx.accounts[0]: "enabled" is a number (0), not a boolean; zero counts as off, so the account is disabled)",
        R"(brokers.projectx.accounts[0]: "leader" is a number (1), not a boolean; a number other than zero counts as on, so the account is marked leader)",
        R"(brokers.projectx.accounts[1]: "enabled" is null, not a boolean; null counts as off, so the account is disabled)",
        R"(brokers.projectx.accounts[1]: "follower" is a string (""), not a boolean; an empty string counts as off, so the account is not a follower)",
        R"(brokers.projectx.accounts[0] is marked leader but disabled ("enabled": 0), so it is passed over; no account leads)"}},
      {R"({"accounts": [{"id": 3, "name": "Paused", "enabeld": false}]})",
       {R"(unknown key "enabeld" in brokers.projectx.accounts[0] ("Paused"); did you mean "enabled"? Without that key the account is enabled)"}},
      {R"({"accounts": [{"ID": 3, " Name": "x", "leeder": true, "folower": true}]})",
       {R"(unknown key "ID" in brokers.projectx.accounts[0]; did you mean "id"?)",
        R"(unknown key " Name" in brokers.projectx.accounts[0]; did you mean "name"?)",
        R"(unknown key "leeder" in brokers.projectx.accounts[0]; did you mean "leader"? Without that key the account is not marked leader)",
        R"(unknown key "folower" in brokers.projectx.accounts[0]; did you mean "follower"? Without that key the account is not a follower and routes orders)"}},
      // The misspelt key beside the right one: nothing changes what the account does.
      {R"({"accounts": [{"id": 1, "enabled": false, "enabeld": false}]})",
       {R"(unknown key "enabeld" in brokers.projectx.accounts[0]; did you mean "enabled"?)"}},
      {R"({"accounts": [{"id": 1, "name": "A", "leader": true}, {"id": 2, "name": "B"}, {"id": 3, "name": "C", "leader": true}]})",
       {R"(2 enabled accounts are marked leader, brokers.projectx.accounts[0] ("A") and brokers.projectx.accounts[2] ("C"); only the first leads)"}},
      {R"({"accounts": [{"id": 1, "leader": true, "follower": true}, {"id": 2, "leader": true, "follower": true}]})",
       {R"(2 enabled accounts are marked leader, brokers.projectx.accounts[0] and brokers.projectx.accounts[1]; only the first leads)",
        "brokers.projectx.accounts[0] is marked both leader and follower: it leads but is kept out of order routing",
        "brokers.projectx.accounts[1] is marked both leader and follower: it is kept out of order routing"}},
      {R"({"accounts": [{"id": 1, "name": "A", "leader": true, "enabled": false}, {"id": 2, "name": "B"}]})",
       {R"(brokers.projectx.accounts[0] ("A") is marked leader but disabled ("enabled": false), so it is passed over; brokers.projectx.accounts[1] ("B") leads instead)"}},
      {R"({"accounts": [{"id": 7, "name": "A"}, {"id": 7.0, "name": "B", "follower": true}, {"id": "7"}, {"id": 7}]})",
       {R"(brokers.projectx.accounts[0] ("A"), brokers.projectx.accounts[1] ("B") and brokers.projectx.accounts[3] have the same id (7); they count as separate accounts, and 2 of them route orders)"}},
      {R"({"accounts": [{"id": "x1", "name": "A"}, {"id": "x1", "name": "B"}, {"id": 0}, {"id": 0}, {}]})",
       {R"(brokers.projectx.accounts[0] ("A") and brokers.projectx.accounts[1] ("B") have the same id ("x1"); they count as separate accounts, and both route orders)"}},
      {R"({"enabled": true, "accounts": [{"id": 1, "enabled": false}]})",
       {"brokers.projectx is enabled but its one account is not enabled, so no account leads and no order is routed"}},
      {R"({"enabled": "yes", "accounts": [{"id": 1, "enabled": false}, {"id": 2, "enabled": false}]})",
       {"brokers.projectx is enabled but none of its 2 accounts is enabled, so no account leads and no order is routed"}},
      {R"({"enabled": true, "accounts": [{"id": 1, "follower": true}, {"id": 2, "enabled": false}]})",
       {"brokers.projectx is enabled but every enabled account is a follower, so no order is routed"}},
      // With ProjectX off (or on with no accounts, which validation refuses) nothing routes anyway.
      {R"({"enabled": false, "accounts": [{"id": 1, "enabled": false}]})", {}},
      {R"({"enabled": true, "accounts": []})", {}},
      {R"({"accounts": [5, {"id": 1}]})",
       {"brokers.projectx.accounts[0] is a number (5), not an account object; the account roles cannot be read while it is there"}},
      {R"({"accounts": {"id": 1, "enabled": "no"}})", {}},  // not a list: the key walk reports it
      {"[]", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.projectx);
    // The lists are compared in order: warnings about single flags come before those about the
    // leader, and a wrong count or an extra line fails the case.
    EXPECT_EQ(account_warnings(JsonValue::parse(c.projectx)), c.want);
  }
}

TEST(NearRoleKey, CatchesSlipsButNotKeysOfTheUsersOwn) {
  // An empty want means no suggestion, which is the answer both for a correctly spelt role key and
  // for one too far from any.
  struct Case { const char* key; const char* want; };
  // Slips in case, a dropped, added or changed letter and two swapped letters are caught. Short
  // keys get less leeway: "ID" still points to "id", but "ids" does not, though it is only one
  // letter longer, because it may well be a key of the user's own.
  const Case cases[] = {
      {"enabled", ""}, {"id", ""},         {"Enabled", "enabled"}, {"enable", "enabled"},  {"enabeld", "enabled"},
      {"ID", "id"},    {"ids", ""},        {"nam", "name"},        {"nick", ""},           {"leeder", "leader"},
      {"folower", "follower"}, {"followers", "follower"}, {"profile", ""}, {"credentials_file", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(near_role_key(c.key), c.want);
  }
}

// The lint says which account leads and which route orders; it must agree with the
// library's accessors on every list.
class AccountRolesAgree : public ::testing::Test {
 protected:
  // Reads the ids from the library's nodes, keeping their order, so that they can be compared with
  // the lint's accounts.
  static std::vector<JsonValue> ids_of(const std::vector<config_loader::ConfigNodePtr>& nodes) {
    std::vector<JsonValue> ids;
    for (const auto& node : nodes) ids.push_back(node->get("id"));
    return ids;
  }
  // The lint's roles are indexes into the accounts array, so this overload looks each one up to
  // get ids of the same form.
  static std::vector<JsonValue> ids_of(const JsonValue& accounts, const std::vector<std::size_t>& indexes) {
    std::vector<JsonValue> ids;
    for (std::size_t i : indexes) ids.push_back(accounts[i]["id"]);
    return ids;
  }

  testing::TempHome home_;
};

TEST_F(AccountRolesAgree, WithTheLibraryAccessors) {
  // No expected roles are written down, because the library's answer is the expectation. The ids
  // within a list differ, so equal id lists mean the same accounts. The flags include odd values
  // such as "false", [0], {} and 0.0, where two readings of on and off could easily drift apart.
  const char* const lists[] = {
      "[]",
      R"([{"id": 1}, {"id": 2, "enabled": false}, {"id": 3, "leader": true}])",
      R"([{"id": 1, "leader": true, "enabled": false}, {"id": 2}])",
      R"([{"id": 1}, {"id": 2, "leader": true}, {"id": 3, "leader": 1}])",
      R"([{"id": 1, "leader": true, "follower": true}, {"id": 2, "follower": "no"}, {"id": 3, "follower": 0}])",
      R"([{"id": 1, "enabled": null}, {"id": 2, "enabled": 0}, {"id": 3, "enabled": ""}])",
      R"([{"id": 1, "enabled": "false"}, {"id": 2, "enabled": [0]}, {"id": 3, "enabled": {}}])",
      R"([{"id": 1, "leader": false}, {"id": 2, "leader": null}, {"id": 3, "leader": "x", "enabled": 0.0}])",
      R"([{"id": 1, "follower": true}, {"id": 2, "follower": true, "leader": true, "enabled": false}])",
  };
  const std::filesystem::path file = home_.path() / "config.json";
  for (const char* list : lists) {
    SCOPED_TRACE(list);
    // The three closing braces end projectx, brokers and the root object opened in the prefix.
    testing::write_text(file, std::string(R"({"brokers": {"projectx": {"accounts": )") + list + "}}}");
    // The accessors below take no config argument and answer from what was loaded here, so each
    // list must be written and loaded before they are called.
    config_loader::init_config(file.string());
    const JsonValue accounts = JsonValue::parse(list);
    const AccountRoles roles = account_roles(accounts);
    // Comparing vectors checks the order of the accounts as well as which ones are present.
    EXPECT_EQ(ids_of(accounts, roles.enabled), ids_of(config_loader::get_accounts()));
    EXPECT_EQ(ids_of(accounts, roles.order_routing), ids_of(config_loader::get_order_routing_accounts()));
    const config_loader::ConfigNodePtr leader = config_loader::get_leader_account();
    // Having no leader is a valid result, as with the empty list, but both sides must then agree
    // on it.
    EXPECT_EQ(roles.leader.has_value(), leader != nullptr);
    // EXPECT_EQ does not stop the test on a mismatch, so this guard keeps the next check from
    // dereferencing an empty optional or a null node.
    if (roles.leader && leader) {
      EXPECT_EQ(accounts[*roles.leader]["id"], leader->get("id"));
    }
  }
}

}  // namespace
}  // namespace bv::config_check

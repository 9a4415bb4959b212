// config_check/account_lint.hpp — mistakes in brokers.projectx.accounts that load without
// an error yet change which accounts trade: a misspelt role key, a role key that is not a
// boolean, and role conflicts that the role accessors settle without a word. Each warning
// says what the accessors make of the mistake. Pure functions; safe from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <brackenvolde/json_value.hpp>

namespace bv::config_check {

// The roles the accessors give a list of accounts, by index: get_accounts,
// get_leader_account and get_order_routing_accounts. An element that is not an object
// takes no role (the accessors refuse the whole list for it).
struct AccountRoles {
  std::vector<std::size_t> enabled;
  std::optional<std::size_t> leader;
  std::vector<std::size_t> order_routing;
};
AccountRoles account_roles(const JsonValue& accounts);

// The keys of an account this system reads.
inline constexpr std::array<std::string_view, 5> ROLE_KEYS = {"id", "name", "enabled", "leader", "follower"};

// How many edits (after surrounding spaces are dropped and letters lower-cased) a key may be
// from the role key and still count as a slip of it: short role keys need a closer match,
// so that keys of the user's own such as "ids" or "nick" pass.
std::size_t role_key_slack(std::string_view role);

// The role key that key looks like a slip of, or "" when it is one exactly or is not near
// one.
std::string_view near_role_key(const std::string& key);

// One line per finding, without the "warning: " lead: first each account's own mistakes in
// list order, then the conflicts between accounts. projectx is the brokers.projectx object
// as the file writes it; anything else yields nothing. Keys that are not near a role key
// are fine: accounts may carry any keys.
std::vector<std::string> account_warnings(const JsonValue& projectx);

}  // namespace bv::config_check

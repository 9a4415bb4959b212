/*
 * Turns the account list of a projectx object into warning lines. account_warnings looks at each
 * element by itself first, then works out the roles once with account_roles and hands the same
 * result to the leader and id checks, so their wording agrees on who leads and who routes orders.
 * The truth of a role key is read through flag(), with the value for an absent key given by the
 * caller. Nothing is changed or thrown on purpose for a bad account; elements that are not objects
 * get a line of their own and are passed over by the later checks.
 */
#include "config_check/account_lint.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <string_view>

#include "common/edit_distance.hpp"
#include "common/json_text.hpp"
#include "common/word_list.hpp"
#include "config_check/json_kind.hpp"
#include "config_check/key_spelling.hpp"

namespace bv::config_check {
namespace {

constexpr const char* ACCOUNTS = "brokers.projectx.accounts";

// absent is the answer when the key is missing. Callers make sure that account is an object first.
bool flag(const JsonValue& account, const char* key, bool absent) {
  const auto found = account.find(key);
  return found == account.end() ? absent : is_truthy(*found);
}

// An account without the key is enabled. The object test must come first, since flag() looks up a
// key.
bool is_enabled(const JsonValue& account) { return account.is_object() && flag(account, "enabled", true); }

bool contains(const std::vector<std::size_t>& list, std::size_t i) {
  return std::find(list.begin(), list.end(), i) != list.end();
}

// "brokers.projectx.accounts[2] ("Paused")", or without the name when it has none.
std::string label(const JsonValue& accounts, std::size_t i) {
  std::string text = std::string(ACCOUNTS) + "[" + std::to_string(i) + "]";
  const JsonValue& account = accounts[i];
  if (account.is_object()) {
    const auto name = account.find("name");
    // A name that is empty or not a string is left out, so the index alone identifies the account.
    if (name != account.end() && name->is_string() && !name->get_ref<const std::string&>().empty()) {
      text += " (" + in_quotes(name->get<std::string>()) + ")";
    }
  }
  return text;
}

// What a role key's truth means for the account.
std::string flag_meaning(std::string_view key, bool on) {
  if (key == "enabled") return on ? "the account is enabled" : "the account is disabled";
  if (key == "leader") return on ? "the account is marked leader" : "the account is not marked leader";
  // Reached for "follower" only: lint_keys filters out "id" and "name" before it calls this.
  return on ? "the account is kept out of order routing" : "the account is not a follower";
}

void lint_keys(const JsonValue& accounts, std::size_t i, std::vector<std::string>& warnings) {
  const JsonValue& account = accounts[i];
  for (const auto& [key, value] : account.items()) {
    const std::string_view role = near_role_key(key);
    if (role.empty()) continue;
    std::string line = "unknown key " + in_quotes(key) + " in " + label(accounts, i) + "; did you mean " +
                       in_quotes(std::string(role)) + "?";
    // The consequence is told only when the properly spelt key is absent, because otherwise that
    // key decides. "id" and "name" carry no truth value to explain.
    if (!account.contains(role) && role != "id" && role != "name") {
      // Must match the defaults that account_roles passes to flag(): enabled when absent, but
      // neither leader nor follower.
      const bool absent_value = role == "enabled";
      line += " Without that key " + flag_meaning(role, absent_value);
      // For an enabled account holding "folower": true, the line ends "the account is not a
      // follower and routes orders", the opposite of what the key seems to ask for.
      if (role == "follower" && is_enabled(account)) line += " and routes orders";
    }
    warnings.push_back(std::move(line));
  }
  for (const char* key : {"enabled", "leader", "follower"}) {
    const auto found = account.find(key);
    if (found == account.end() || found->is_boolean()) continue;
    warnings.push_back(label(accounts, i) + ": " + in_quotes(key) + " is " + described(*found) +
                       ", not a boolean; " + truth_note(*found) + ", so " + flag_meaning(key, is_truthy(*found)));
  }
}

void lint_leaders(const JsonValue& accounts, const AccountRoles& roles, std::vector<std::string>& warnings) {
  std::vector<std::string> marked;
  // roles.enabled is in list order, so the first label collected is the account that account_roles
  // chose as leader.
  for (std::size_t i : roles.enabled) {
    if (flag(accounts[i], "leader", false)) marked.push_back(label(accounts, i));
  }
  if (marked.size() > 1) {
    warnings.push_back(std::to_string(marked.size()) + " enabled accounts are marked leader, " + listed(marked) +
                       "; only the first leads");
  }
  // Walks the whole list rather than roles.enabled, since disabled accounts marked leader are
  // reported here too.
  for (std::size_t i = 0; i < accounts.size(); ++i) {
    const JsonValue& account = accounts[i];
    if (!account.is_object() || !flag(account, "leader", false)) continue;
    if (!is_enabled(account)) {
      const std::string instead = roles.leader ? label(accounts, *roles.leader) + " leads instead" : "no account leads";
      // The lookup of "enabled" needs the key to exist. It does: an object without it counts as
      // enabled and would not get here.
      warnings.push_back(label(accounts, i) + " is marked leader but disabled (\"enabled\": " +
                         to_json_text(account["enabled"], JsonStyle::spaced) + "), so it is passed over; " + instead);
    } else if (flag(account, "follower", false)) {
      warnings.push_back(label(accounts, i) + " is marked both leader and follower: " +
                         (roles.leader == i ? "it leads but is kept out of order routing"
                                            : "it is kept out of order routing"));
    }
  }
}

void lint_ids(const JsonValue& accounts, const AccountRoles& roles, std::vector<std::string>& warnings) {
  // Ordered by JSON value (7 and 7.0 are one id); a map keeps this linear-logarithmic for
  // a list of any length.
  std::map<JsonValue, std::vector<std::size_t>, std::less<>> by_id;
  // Keeps the ids in order of first appearance, where the map would give them sorted. The pointers
  // stay valid because inserting into a std::map does not move its keys. Ids 7, 3, 7 give the
  // order 7, 3 and one warning, for accounts 0 and 2.
  std::vector<const JsonValue*> order;
  for (std::size_t i = 0; i < accounts.size(); ++i) {
    if (!accounts[i].is_object()) continue;
    const auto id = accounts[i].find("id");
    if (id == accounts[i].end() || !is_truthy(*id)) continue;  // validation reports a missing id
    auto [entry, inserted] = by_id.try_emplace(*id);
    if (inserted) order.push_back(&entry->first);
    entry->second.push_back(i);
  }
  for (const JsonValue* id : order) {
    const std::vector<std::size_t>& same = by_id.find(*id)->second;
    if (same.size() < 2) continue;
    std::vector<std::string> labels;
    std::size_t routing = 0;
    for (std::size_t i : same) {
      labels.push_back(label(accounts, i));
      if (contains(roles.order_routing, i)) ++routing;
    }
    std::string line = listed(labels) + " have the same id (" + to_json_text(*id, JsonStyle::spaced) +
                       "); they count as separate accounts";
    // "both" fits only when the two accounts sharing the id are the two that route; two out of
    // three reads "2 of them". With fewer than two routing, nothing is added.
    if (routing == 2 && same.size() == 2) {
      line += ", and both route orders";
    } else if (routing >= 2) {
      line += ", and " + std::to_string(routing) + " of them route orders";
    }
    warnings.push_back(std::move(line));
  }
}

}  // namespace

// Gives 0 for "id", 1 for "name" and 2 for the three longer keys.
std::size_t role_key_slack(std::string_view role) { return role.size() <= 2 ? 0 : role.size() <= 4 ? 1 : 2; }

std::string_view near_role_key(const std::string& key) {
  const std::string wanted = normalized_key(key);
  std::string_view best;
  std::size_t best_distance = 0;
  for (std::string_view role : ROLE_KEYS) {
    // Compares the key as written, not normalized, so "ID" is still reported as a slip of "id" at
    // distance 0.
    if (key == role) return {};
    const std::size_t allowed = role_key_slack(role);
    const std::size_t distance = edit_distance(wanted, role);
    // The strict comparison lets the earlier entry of ROLE_KEYS win a tie.
    if (distance <= allowed && (best.empty() || distance < best_distance)) {
      best = role;
      best_distance = distance;
    }
  }
  return best;
}

// Take a disabled leader, a plain account, and one marked leader and follower: enabled is [1, 2],
// leader is 2 and order_routing is [1]. The leader can thus be missing from order_routing.
AccountRoles account_roles(const JsonValue& accounts) {
  AccountRoles roles;
  if (!accounts.is_array()) return roles;
  for (std::size_t i = 0; i < accounts.size(); ++i) {
    const JsonValue& account = accounts[i];
    if (!is_enabled(account)) continue;
    roles.enabled.push_back(i);
    if (!roles.leader && flag(account, "leader", false)) roles.leader = i;
    if (!flag(account, "follower", false)) roles.order_routing.push_back(i);
  }
  // With no enabled account marked, the first enabled one leads; leader stays empty only when none
  // is enabled.
  if (!roles.leader && !roles.enabled.empty()) roles.leader = roles.enabled.front();
  return roles;
}

std::vector<std::string> account_warnings(const JsonValue& projectx) {
  std::vector<std::string> warnings;
  if (!projectx.is_object()) return warnings;
  const auto found = projectx.find("accounts");
  if (found == projectx.end() || !found->is_array()) return warnings;
  const JsonValue& accounts = *found;

  for (std::size_t i = 0; i < accounts.size(); ++i) {
    if (accounts[i].is_object()) {
      lint_keys(accounts, i, warnings);
    } else {
      warnings.push_back(label(accounts, i) + " is " + described(accounts[i]) +
                         ", not an account object; the account roles cannot be read while it is there");
    }
  }
  const AccountRoles roles = account_roles(accounts);
  lint_leaders(accounts, roles, warnings);
  lint_ids(accounts, roles, warnings);

  // Unlike an account, projectx counts as disabled when its "enabled" key is absent.
  if (flag(projectx, "enabled", false) && !accounts.empty()) {
    if (roles.enabled.empty()) {
      warnings.push_back(std::string("brokers.projectx is enabled but ") +
                         (accounts.size() == 1 ? "its one account is not enabled"
                                               : "none of its " + std::to_string(accounts.size()) +
                                                     " accounts is enabled") +
                         ", so no account leads and no order is routed");
    } else if (roles.order_routing.empty()) {
      warnings.push_back("brokers.projectx is enabled but every enabled account is a follower, so no order is routed");
    }
  }
  return warnings;
}

}  // namespace bv::config_check

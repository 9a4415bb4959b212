// Account roles and the test-mode settings, each answered from one snapshot of the
// current configuration.
#include <brackenvolde/config_loader.hpp>

#include "config/loader_steps.hpp"

namespace bv::config_loader {
namespace {

// The truth of an account's key, or `absent` when the account does not have it.
bool flag(const ConfigNode& account, std::string_view key, bool absent) {
  const JsonValue& data = account._data();
  const auto found = data.find(key);
  return found == data.end() ? absent : is_truthy(*found);
}

// An account takes part unless its "enabled" is present and not truthy.
bool is_enabled(const ConfigNode& account) { return flag(account, "enabled", true); }

// The account list of a snapshot; an element that is not an object is a type error
// (validation lets one through when ProjectX is off).
const std::vector<ConfigMember>& account_list(const ConfigNode& config) {
  const ConfigMember& accounts = config.path("brokers.projectx.accounts");
  if (!accounts.is_list()) {
    throw ConfigTypeError(detail::type_mismatch("brokers.projectx.accounts", "an array", accounts.value()));
  }
  const std::vector<ConfigMember>& list = accounts.list();
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!list[i].is_node()) {
      throw ConfigTypeError(detail::type_mismatch(
          "brokers.projectx.accounts[" + std::to_string(i) + "]", "an object", list[i].value()));
    }
  }
  return list;
}

}  // namespace

std::vector<ConfigNodePtr> get_accounts() {
  const ConfigNodePtr config = current_config();
  std::vector<ConfigNodePtr> enabled;
  for (const ConfigMember& account : account_list(*config)) {
    if (is_enabled(account.node())) enabled.push_back(account.node_ptr());
  }
  return enabled;
}

ConfigNodePtr get_leader_account() {
  const ConfigNodePtr config = current_config();
  const ConfigNodePtr* first_enabled = nullptr;
  for (const ConfigMember& account : account_list(*config)) {
    if (!is_enabled(account.node())) continue;
    if (flag(account.node(), "leader", false)) return account.node_ptr();
    if (first_enabled == nullptr) first_enabled = &account.node_ptr();
  }
  return first_enabled == nullptr ? nullptr : *first_enabled;
}

std::vector<ConfigNodePtr> get_order_routing_accounts() {
  const ConfigNodePtr config = current_config();
  std::vector<ConfigNodePtr> routing;
  for (const ConfigMember& account : account_list(*config)) {
    if (is_enabled(account.node()) && !flag(account.node(), "follower", false)) {
      routing.push_back(account.node_ptr());
    }
  }
  return routing;
}

JsonValue is_test_mode() { return current_config()->path("strategy.test_mode").value(); }

JsonValue get_test_account_id() {
  return current_config()->path("strategy.practice_account_id").value();
}

}  // namespace bv::config_loader

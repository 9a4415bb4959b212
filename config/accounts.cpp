// Account roles and the test-mode settings, each answered from one snapshot of the
// current configuration.
#include "config/config_loader.hpp"

#include "config/loader_steps.hpp"

namespace bv::config_loader {
namespace {

// An account takes part unless its "enabled" is present and not truthy.
bool is_enabled(const ConfigNode& account) {
  return !account.contains("enabled") || is_truthy(account["enabled"]);
}

// The account nodes in list order; anything but an object in the list is a type error.
std::vector<ConfigNodePtr> all_accounts(const ConfigNode& config) {
  const ConfigMember& accounts = config.path("brokers.projectx.accounts");
  if (!accounts.is_list()) {
    throw ConfigTypeError(detail::type_mismatch("brokers.projectx.accounts", "an array", accounts.value()));
  }
  std::vector<ConfigNodePtr> nodes;
  nodes.reserve(accounts.list().size());
  for (std::size_t i = 0; i < accounts.list().size(); ++i) {
    const ConfigMember& account = accounts.list()[i];
    if (!account.is_node()) {
      throw ConfigTypeError(detail::type_mismatch(
          "brokers.projectx.accounts[" + std::to_string(i) + "]", "an object", account.value()));
    }
    nodes.push_back(account.node_ptr());
  }
  return nodes;
}

std::vector<ConfigNodePtr> enabled_accounts(const ConfigNode& config) {
  std::vector<ConfigNodePtr> enabled;
  for (ConfigNodePtr& account : all_accounts(config)) {
    if (is_enabled(*account)) enabled.push_back(std::move(account));
  }
  return enabled;
}

}  // namespace

std::vector<ConfigNodePtr> get_accounts() { return enabled_accounts(*current_config()); }

ConfigNodePtr get_leader_account() {
  const std::vector<ConfigNodePtr> enabled = enabled_accounts(*current_config());
  for (const ConfigNodePtr& account : enabled) {
    if (account->contains("leader") && is_truthy((*account)["leader"])) return account;
  }
  return enabled.empty() ? nullptr : enabled.front();
}

std::vector<ConfigNodePtr> get_order_routing_accounts() {
  std::vector<ConfigNodePtr> routing;
  for (ConfigNodePtr& account : enabled_accounts(*current_config())) {
    if (!account->contains("follower") || !is_truthy((*account)["follower"])) {
      routing.push_back(std::move(account));
    }
  }
  return routing;
}

JsonValue is_test_mode() { return current_config()->path("strategy.test_mode").value(); }

JsonValue get_test_account_id() {
  return current_config()->path("strategy.practice_account_id").value();
}

}  // namespace bv::config_loader

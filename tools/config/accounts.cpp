// accounts: what the role accessors answer for the file.
#include "tools/config/commands.hpp"

#include <ostream>

#include "common/json_text.hpp"
#include "config_check/config_file.hpp"

namespace bv::config_tool {
namespace {

namespace cl = config_loader;

JsonValue plain_list(const std::vector<cl::ConfigNodePtr>& accounts) {
  JsonValue list = JsonValue::array();
  for (const cl::ConfigNodePtr& account : accounts) list.push_back(account->to_dict());
  return list;
}

}  // namespace

int run_accounts(const Target& target, std::ostream& out) {
  // A missing file is tolerated only at the default path, so the else branch below serves that
  // case alone.
  const config_check::UserFile file = config_check::read_user_file(target.path, /*missing_ok=*/!target.named);
  JsonValue roles = JsonValue::object();
  if (file.exists) {
    // Must come before the accessors below: they take no path and answer from the process's
    // current configuration, which this call sets.
    cl::init_config(target.path);
    roles["enabled"] = plain_list(cl::get_accounts());
    const cl::ConfigNodePtr leader = cl::get_leader_account();
    // With no leader the pointer is null and the key holds JSON null, the same answer the branch
    // without a file gives.
    roles["leader"] = leader ? leader->to_dict() : JsonValue();
    roles["order_routing"] = plain_list(cl::get_order_routing_accounts());
    roles["test_mode"] = cl::is_test_mode();
    roles["practice_account_id"] = cl::get_test_account_id();
  } else {
    // init_config would create the missing file's folder. The defaults list no account.
    const cl::ConfigNode defaults = config_check::defaults_as_loaded();
    // Fills the same five keys as the branch above, so the output keeps its shape whether or not
    // the file exists.
    roles["enabled"] = JsonValue::array();
    roles["leader"] = nullptr;
    roles["order_routing"] = JsonValue::array();
    roles["test_mode"] = defaults.path("strategy.test_mode").value();
    roles["practice_account_id"] = defaults.path("strategy.practice_account_id").value();
  }
  out << to_json_text(roles) << "\n";
  return 0;
}

}  // namespace bv::config_tool

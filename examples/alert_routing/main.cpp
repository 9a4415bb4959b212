// alert_routing: what a server component does with each alert, in a few lines. It loads the
// user's configuration (~/.config/brackenvolde/config.json, or the file given as the one
// argument), reads JSON alerts from standard input, one a line, and prints for each the
// record the normalizer makes of it, the accounts an order would go to and the leader.
// Uses only the installed libraries and headers.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include <brackenvolde/alert_normalizer.hpp>
#include <brackenvolde/config_loader.hpp>
#include <brackenvolde/json_value.hpp>

namespace {

namespace config = bv::config_loader;

// "Alpha (101)": an account's name and id, written as the libraries write values.
std::string account_text(const config::ConfigNode& account) {
  return bv::value_text(account.get("name")) + " (" + bv::value_text(account.get("id")) + ")";
}

std::string accounts_text(const std::vector<config::ConfigNodePtr>& accounts) {
  std::string text;
  for (const config::ConfigNodePtr& account : accounts) {
    if (!text.empty()) text += ", ";
    text += account_text(*account);
  }
  return text.empty() ? "(none)" : text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2) {
    std::cerr << "usage: alert_routing [CONFIG]\n";
    return 2;
  }
  try {
    // Once, at start: afterwards every thread may read the current configuration.
    config::init_config(argc == 2 ? argv[1] : "");
  } catch (const std::exception& error) {  // ValidationError's text lists every problem
    std::cerr << "alert_routing: " << error.what() << "\n";
    return 1;
  }
  // The roles do not change while the configuration does not: read them once.
  const std::string routing = accounts_text(config::get_order_routing_accounts());
  const config::ConfigNodePtr leader = config::get_leader_account();  // null: none enabled

  int status = 0;
  std::string line;
  for (int number = 1; std::getline(std::cin, line); ++number) {
    if (line.empty()) continue;
    try {
      // A payload keeps its own keys' order; the hint counts only when its keys do not tell.
      const bv::JsonValue record =
          bv::alert_normalizer::normalize_alert(bv::JsonValue::parse(line), "webhook");
      std::cout << record.dump() << "\n"
                << "  orders to: " << routing << "\n"
                << "  leader: " << (leader ? account_text(*leader) : "(none)") << "\n";
    } catch (const std::exception& error) {  // broken JSON, or a payload the normalizer refuses
      std::cerr << "line " << number << ": " << error.what() << "\n";
      status = 1;
    }
  }
  return status;
}

// brackenvolde-config: how a trader checks a hand-edited configuration file before starting
// the bot. Messages are the library's own and exit codes are reliable: 0 when the file
// loads, 1 when it does not, 2 for a command line that cannot be understood.
#include <filesystem>
#include <iostream>
#include <string>

#include <CLI/CLI.hpp>

#include "common/file_text.hpp"
#include "common/json_reader.hpp"
#include "common/json_text.hpp"
#include "config/config_loader.hpp"
#include "tools/config/config_warnings.hpp"

namespace {

namespace cl = bv::config_loader;

std::string chosen_path(const std::string& path) {
  return path.empty() ? cl::DEFAULT_CONFIG_PATH.str() : path;
}

// Warnings need the file as written, before the defaults fill it in. A file that cannot be
// read or parsed gets none: loading it reports the failure itself.
void print_warnings(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    std::cout << "warning: " << path << " does not exist; the defaults apply\n";
    return;
  }
  try {
    const std::string text = bv::read_file_text(path, cl::MAX_CONFIG_FILE_BYTES);
    for (const std::string& warning : bv::config_tool::config_warnings(bv::parse_json(text))) {
      std::cout << "warning: " << warning << "\n";
    }
  } catch (const std::exception&) {
  }
}

int check(const std::string& path) {
  print_warnings(path);
  (void)cl::load_config(path);
  std::cout << "OK " << path << "\n";
  return 0;
}

int show(const std::string& path) {
  std::cout << bv::to_json_text(cl::load_config(path).to_dict()) << "\n";
  return 0;
}

bv::JsonValue plain_list(const std::vector<cl::ConfigNodePtr>& accounts) {
  bv::JsonValue list = bv::JsonValue::array();
  for (const cl::ConfigNodePtr& account : accounts) list.push_back(account->to_dict());
  return list;
}

int accounts(const std::string& path) {
  cl::init_config(path);
  bv::JsonValue roles = bv::JsonValue::object();
  roles["enabled"] = plain_list(cl::get_accounts());
  const cl::ConfigNodePtr leader = cl::get_leader_account();
  roles["leader"] = leader ? leader->to_dict() : bv::JsonValue();
  roles["order_routing"] = plain_list(cl::get_order_routing_accounts());
  roles["test_mode"] = cl::is_test_mode();
  roles["practice_account_id"] = cl::get_test_account_id();
  std::cout << bv::to_json_text(roles) << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Checks, shows and explains the Brackenvolde configuration file.",
               "brackenvolde-config"};
  app.require_subcommand(1);
  const std::string path_help = "the configuration file (default: " + cl::DEFAULT_CONFIG_PATH.str() + ")";
  std::string path;

  CLI::App* check_command = app.add_subcommand(
      "check", "Load and validate the file: print \"OK <path>\" and exit 0, or print the error on "
               "standard error and exit 1. Lines beginning \"warning: \" point out unknown keys "
               "(with the closest known key) and values whose type differs from the default's.");
  check_command->add_option("path", path, path_help);
  CLI::App* show_command = app.add_subcommand(
      "show", "Print the loaded configuration (defaults merged in, paths expanded) as the file is written.");
  show_command->add_option("path", path, path_help);
  CLI::App* accounts_command = app.add_subcommand(
      "accounts", "Print the enabled accounts, the leader, the order-routing accounts, the test mode "
                  "and the practice account id.");
  accounts_command->add_option("path", path, path_help);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? 0 : 2;
  }

  const std::string file = chosen_path(path);
  try {
    if (check_command->parsed()) return check(file);
    if (show_command->parsed()) return show(file);
    return accounts(file);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
}

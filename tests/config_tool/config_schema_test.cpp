// The JSON Schema against the loader: a real validator (python3-jsonschema) and
// load_config judge the same files, and must agree wherever a schema can say it.
#include "tools/config/config_schema.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "common/json_reader.hpp"
#include "common/json_text.hpp"
#include <brackenvolde/config_loader.hpp>
#include "tests/config/config_files.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_home.hpp"
#include "tools/config/setting_descriptions.hpp"

namespace bv::testing {
namespace {

namespace fs = std::filesystem;
namespace cl = config_loader;

// The system's python first: its python3-jsonschema is what install-deps.sh installs.
std::string python() { return fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

// Validates each file of a folder against the schema: "<name> valid", "<name> invalid" or
// "<name> unreadable" (not JSON), one a line.
constexpr const char* VALIDATOR = R"(
import json, os, sys
from jsonschema import Draft202012Validator
schema = json.load(open(sys.argv[1]))
Draft202012Validator.check_schema(schema)
validator = Draft202012Validator(schema)
for name in sorted(os.listdir(sys.argv[2])):
    try:
        data = json.load(open(os.path.join(sys.argv[2], name)))
    except ValueError:
        print(name, "unreadable")
        continue
    print(name, "valid" if validator.is_valid(data) else "invalid")
)";

std::map<std::string, std::string> schema_verdicts(const fs::path& folder) {
  const fs::path schema = folder.parent_path() / "schema.json";
  write_text(schema, to_json_text(config_tool::config_schema()));
  const ProgramRun run = run_program(python(), {"-c", VALIDATOR, schema.string(), folder.string()});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  std::map<std::string, std::string> verdicts;
  std::istringstream lines(run.out);
  for (std::string name, verdict; lines >> name >> verdict;) verdicts[name] = verdict;
  return verdicts;
}

// What load_config makes of a file, in the schema's words: "valid", "invalid", or
// "unreadable". A refusal for the trim sums alone is "valid": no schema can add up values.
std::string loader_verdict(const fs::path& file) {
  try {
    (void)cl::load_config(file.string());
    return "valid";
  } catch (const cl::ValidationError& e) {
    for (const std::string& problem : e.problems()) {
      if (problem.find(" trim contracts (") == std::string::npos) return "invalid";
    }
    return "valid";
  } catch (const cl::ConfigTypeError&) {
    return "invalid";
  } catch (const std::exception&) {
    return "unreadable";
  }
}

struct Row {
  const char* name;
  const char* text;
  const char* want;  // the loader's verdict, which the schema must share
};

// Each rule _validate_config and the loader's type checks apply, on both sides of its line.
const Row ROWS[] = {
    {"empty", "{}", "valid"},
    {"schema_key", R"({"$schema": "file:///usr/share/brackenvolde/config.schema.json"})", "valid"},
    {"unknown_keys", R"({"extra": [1], "server": {"colour": "red"}, "logging": 5, "alerts": null})", "valid"},
    {"top_level_array", "[]", "invalid"},
    {"port_0", R"({"server": {"port": 0}})", "invalid"},
    {"port_1", R"({"server": {"port": 1}})", "valid"},
    {"port_65535", R"({"server": {"port": 65535}})", "valid"},
    {"port_65536", R"({"server": {"port": 65536}})", "invalid"},
    {"port_negative", R"({"server": {"port": -1}})", "invalid"},
    {"port_null", R"({"server": {"port": null}})", "valid"},
    {"port_double", R"({"server": {"port": 5555.5}})", "valid"},
    {"port_text", R"({"server": {"port": "5555"}})", "invalid"},
    {"port_true", R"({"server": {"port": true}})", "valid"},
    {"port_false", R"({"server": {"port": false}})", "invalid"},
    {"server_not_object", R"({"server": []})", "invalid"},
    {"brokers_not_object", R"({"brokers": "none"})", "invalid"},
    {"rithmic_not_object", R"({"brokers": {"rithmic": 1}})", "valid"},
    {"projectx_no_accounts", R"({"brokers": {"projectx": {"enabled": true}}})", "invalid"},
    {"projectx_empty_accounts", R"({"brokers": {"projectx": {"enabled": true, "accounts": []}}})", "invalid"},
    {"projectx_null_accounts", R"({"brokers": {"projectx": {"enabled": true, "accounts": null}}})", "invalid"},
    {"projectx_accounts_text", R"({"brokers": {"projectx": {"enabled": true, "accounts": "A"}}})", "invalid"},
    {"projectx_account_number", R"({"brokers": {"projectx": {"enabled": true, "accounts": [5]}}})", "invalid"},
    {"projectx_account_no_id", R"({"brokers": {"projectx": {"enabled": true, "accounts": [{"name": "A"}]}}})", "invalid"},
    {"projectx_account_id_0", R"({"brokers": {"projectx": {"enabled": true, "accounts": [{"id": 0, "name": "A"}]}}})", "invalid"},
    {"projectx_account_name_empty", R"({"brokers": {"projectx": {"enabled": true, "accounts": [{"id": 1, "name": ""}]}}})", "invalid"},
    {"projectx_account_good", R"({"brokers": {"projectx": {"enabled": true, "accounts": [{"id": 1, "name": "A", "x": {}}]}}})", "valid"},
    {"projectx_enabled_text_false", R"({"brokers": {"projectx": {"enabled": "false"}}})", "invalid"},
    {"projectx_enabled_0", R"({"brokers": {"projectx": {"enabled": 0, "accounts": "junk"}}})", "valid"},
    {"projectx_enabled_0_0", R"({"brokers": {"projectx": {"enabled": 0.0}}})", "valid"},
    {"projectx_enabled_empty_list", R"({"brokers": {"projectx": {"enabled": []}}})", "valid"},
    {"projectx_not_object", R"({"brokers": {"projectx": true}})", "invalid"},
    {"tradovate_no_ids", R"({"brokers": {"tradovate": {"enabled": true}}})", "invalid"},
    {"tradovate_empty_id", R"({"brokers": {"tradovate": {"enabled": 1, "account_id": "", "account_spec": "S"}}})", "invalid"},
    {"tradovate_ids", R"({"brokers": {"tradovate": {"enabled": true, "account_id": 7, "account_spec": "S"}}})", "valid"},
    {"tradovate_off", R"({"brokers": {"tradovate": {"enabled": null, "account_id": ""}}})", "valid"},
    {"contracts_not_object", R"({"contracts": 1})", "invalid"},
    {"contract_mes_not_object", R"({"contracts": {"mes": "MES"}})", "invalid"},
    {"contract_nq_not_object", R"({"contracts": {"nq": "NQ"}})", "valid"},
    {"mes_trims_exceed", R"({"strategy": {"mes": {"contracts": 2}}})", "valid"},
    {"mnq_trims_exceed", R"({"strategy": {"mnq": {"contracts": 4}}})", "valid"},
    {"mes_contracts_text", R"({"strategy": {"mes": {"contracts": "2"}}})", "invalid"},
    {"mnq_runner_null", R"({"strategy": {"mnq": {"runner_contracts": null}}})", "invalid"},
    {"mes_trim_boolean", R"({"strategy": {"mes": {"first_trim_contracts": true}}})", "valid"},
    {"es_contracts_text", R"({"strategy": {"es": {"contracts": "x"}}})", "valid"},
    {"strategy_mes_not_object", R"({"strategy": {"mes": []}})", "invalid"},
    {"strategy_not_object", R"({"strategy": 0})", "invalid"},
    {"eod_hour_24", R"({"strategy": {"eod_flatten": {"hour": 24}}})", "invalid"},
    {"eod_hour_23", R"({"strategy": {"eod_flatten": {"hour": 23}}})", "valid"},
    {"eod_hour_fraction", R"({"strategy": {"eod_flatten": {"hour": 23.5}}})", "invalid"},
    {"eod_hour_negative", R"({"strategy": {"eod_flatten": {"hour": -1}}})", "invalid"},
    {"eod_hour_true", R"({"strategy": {"eod_flatten": {"hour": true}}})", "valid"},
    {"eod_hour_text", R"({"strategy": {"eod_flatten": {"hour": "16"}}})", "invalid"},
    {"eod_minute_60", R"({"strategy": {"eod_flatten": {"enabled": true, "minute": 60}}})", "invalid"},
    {"eod_minute_59", R"({"strategy": {"eod_flatten": {"minute": 59}}})", "valid"},
    {"eod_off_hour_99", R"({"strategy": {"eod_flatten": {"enabled": false, "hour": 99}}})", "valid"},
    {"eod_off_hour_text", R"({"strategy": {"eod_flatten": {"enabled": "", "hour": "x"}}})", "valid"},
    {"eod_enabled_text_hour_99", R"({"strategy": {"eod_flatten": {"enabled": "no", "hour": 99}}})", "invalid"},
    {"eod_null", R"({"strategy": {"eod_flatten": null}})", "invalid"},
    {"not_json", R"({"server": {"port": 1,}})", "unreadable"},
};

TEST(ConfigSchema, ValidatorAgreesWithTheLoaderOnEachRule) {
  const TempHome home;
  const fs::path folder = home.path() / "files";
  fs::create_directories(folder);
  for (const Row& row : ROWS) write_text(folder / (std::string(row.name) + ".json"), row.text);
  const std::map<std::string, std::string> verdicts = schema_verdicts(folder);
  for (const Row& row : ROWS) {
    SCOPED_TRACE(std::string(row.name) + ": " + row.text);
    const std::string file = std::string(row.name) + ".json";
    EXPECT_EQ(loader_verdict(folder / file), row.want);
    EXPECT_EQ(verdicts.count(file) ? verdicts.at(file) : "missing", row.want);
  }
}

// The defaults as the launcher writes them, and the sample files kept for the fuzzer.
TEST(ConfigSchema, ValidatorAgreesWithTheLoaderOnDefaultsAndSamples) {
  const TempHome home;
  const fs::path folder = home.path() / "files";
  fs::create_directories(folder);
  write_text(folder / "saved_defaults.json", to_json_text(cl::load_config(home.path() / "none.json")._data()));
  write_text(folder / "raw_defaults.json", to_json_text(cl::DEFAULTS));
  for (const auto& entry : fs::directory_iterator(fs::path(BV_SOURCE_DIR) / "fuzz/corpus/config")) {
    fs::copy_file(entry.path(), folder / entry.path().filename());
  }
  const std::map<std::string, std::string> verdicts = schema_verdicts(folder);
  ASSERT_GE(verdicts.size(), 4u);
  for (const auto& [file, verdict] : verdicts) {
    SCOPED_TRACE(file);
    EXPECT_EQ(verdict, loader_verdict(folder / file));
  }
  EXPECT_EQ(verdicts.at("saved_defaults.json"), "valid");
  EXPECT_EQ(verdicts.at("raw_defaults.json"), "valid");
}

// Every section and key of DEFAULTS, in order, with its default and a description.
void expect_described(const JsonValue& defaults, const JsonValue& schema, const std::string& path) {
  SCOPED_TRACE(path);
  ASSERT_TRUE(schema.is_object());
  EXPECT_EQ(schema.value("default", JsonValue()), defaults);
  EXPECT_FALSE(schema.value("description", std::string()).empty());
  if (!defaults.is_object()) return;
  std::vector<std::string> want;
  std::vector<std::string> got;
  for (const auto& [key, value] : defaults.items()) want.push_back(key);
  for (const auto& [key, value] : schema.at("properties").items()) got.push_back(key);
  EXPECT_EQ(got, want);
  for (const auto& [key, value] : defaults.items()) expect_described(value, schema["properties"][key], path + "." + key);
}

TEST(ConfigSchema, ListsEveryDefaultInOrderWithItsValueAndDescription) {
  const JsonValue schema = config_tool::config_schema();
  EXPECT_EQ(schema.at("$schema"), "https://json-schema.org/draft/2020-12/schema");
  std::vector<std::string> sections;
  for (const auto& [key, value] : schema.at("properties").items()) sections.push_back(key);
  ASSERT_FALSE(sections.empty());
  EXPECT_EQ(sections.front(), "$schema");
  for (const auto& [key, value] : cl::DEFAULTS.items()) expect_described(value, schema["properties"][key], key);

  const JsonValue& account = schema["properties"]["brokers"]["properties"]["projectx"]["properties"]["accounts"]["items"];
  std::vector<std::string> account_keys;
  for (const auto& [key, value] : account.at("properties").items()) account_keys.push_back(key);
  EXPECT_EQ(account_keys, (std::vector<std::string>{"id", "name", "enabled", "leader", "follower"}));
  EXPECT_FALSE(account.contains("additionalProperties"));
}

// A row nothing matches is a description that drifted from the defaults.
TEST(ConfigSchema, EveryDescriptionRowDescribesAKey) {
  std::vector<std::string> paths = config_tool::default_key_paths();
  for (const char* key : {"", ".id", ".name", ".enabled", ".leader", ".follower"}) {
    paths.push_back(std::string("brokers.projectx.accounts[]") + key);
  }
  for (const config_tool::SettingDescription& row : config_tool::setting_descriptions()) {
    SCOPED_TRACE(std::string(row.pattern));
    bool used = false;
    for (const std::string& path : paths) used = used || config_tool::description_of(path).data() == row.text.data();
    EXPECT_TRUE(used);
  }
  EXPECT_THROW(config_tool::description_of("server.colour"), std::logic_error);
}

}  // namespace
}  // namespace bv::testing

// The JSON Schema against `check`: a real validator (python3-jsonschema) and check judge
// the same files, and a file passes the schema exactly when check finds neither an error
// nor a warning, wherever a schema can say it.
#include "tools/config/config_schema.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>

#include "common/json_reader.hpp"
#include "common/json_text.hpp"
#include <brackenvolde/config_loader.hpp>
#include "config_check/config_diagnosis.hpp"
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

// Judges a whole folder with one run of the validator and returns file name to verdict. The schema
// is written beside the folder, not into it, because the script validates whatever it finds in the
// folder and would count the schema as one more case. The folder's parent must therefore exist and
// be writable.
std::map<std::string, std::string> schema_verdicts(const fs::path& folder) {
  const fs::path schema = folder.parent_path() / "schema.json";
  write_text(schema, to_json_text(config_tool::config_schema()));
  // With -c, Python puts "-c" itself in sys.argv[0], so the schema arrives as argv[1] and the
  // folder as argv[2], as the script expects.
  const ProgramRun run = run_program(python(), {"-c", VALIDATOR, schema.string(), folder.string()});
  // ASSERT cannot be used in a function that returns a value, so the function goes on after a
  // failed run and returns what was printed, perhaps nothing. Callers have to notice files that
  // are absent from the map.
  EXPECT_EQ(run.exit_code, 0) << run.err;
  std::map<std::string, std::string> verdicts;
  std::istringstream lines(run.out);
  // Names and verdicts are split at whitespace, so a file name must not contain a space: "a b.json
  // valid" would be read as file "a" with verdict "b.json", and each later pair would be shifted.
  for (std::string name, verdict; lines >> name >> verdict;) verdicts[name] = verdict;
  return verdicts;
}

// What `check` makes of a file, in the schema's words: "valid" when it finds neither an
// error nor a warning, "invalid" otherwise, "unreadable" when it is not JSON.
std::string check_verdict(const fs::path& file) {
  // The text is parsed separately first because the diagnosis reports a syntax error like any
  // other error. Without this step such a file would be "invalid" here while the validator prints
  // "unreadable", and the two could not be compared.
  try {
    (void)parse_json(read_text(file));
  } catch (const std::exception&) {
    return "unreadable";
  }
  const config_check::ConfigDiagnosis diagnosis = config_check::diagnose_config_file(file.string());
  // Both halves are needed: port 6000 loads without an error but draws a warning, and the schema
  // is expected to reject it just as it rejects port 70000, which does not load.
  return diagnosis.loads() && diagnosis.warnings.empty() ? "valid" : "invalid";
}

// What the schema must say of a file: check's verdict, but "valid" where check's only finding
// is trims that add up to more than the contracts, which no schema can add up.
std::string schema_should_say(const fs::path& file) {
  const std::string verdict = check_verdict(file);
  // Only "invalid" can be softened below; a file that is valid or unreadable for check must be the
  // same for the schema.
  if (verdict != "invalid") return verdict;
  const config_check::ConfigDiagnosis diagnosis = config_check::diagnose_config_file(file.string());
  // A warning is a finding the schema has to share, so the file stays "invalid" even if its trims
  // exceed its contracts as well.
  if (!diagnosis.warnings.empty()) return verdict;
  std::istringstream lines(diagnosis.error);
  std::string line;
  std::getline(lines, line);
  // Other errors have a different first line and do not list their problems, so there is nothing
  // to sort through and check's verdict stands.
  if (line != "Config validation failed:") return verdict;
  // Each problem is on a line that starts with "  - "; other lines, such as the "note:
  // strategy.mes.contracts is 2" that follows a trim message, are passed over. One problem that is
  // not about trims is enough to keep "invalid". For mes.contracts at 2 the single problem reads
  // "MES trim contracts (3) exceed total contracts (2)", so the loop runs to its end and the
  // schema is expected to say "valid".
  while (std::getline(lines, line)) {
    if (line.starts_with("  - ") && line.find(" trim contracts (") == std::string::npos) return verdict;
  }
  return "valid";
}

// One small file and its verdict. The name becomes the file name with ".json" added, so it must be
// unique across both tables, or the later row overwrites the earlier one's file, and it must hold
// no space, because schema_verdicts splits the validator's output at whitespace.
struct Row {
  const char* name;
  const char* text;
  const char* want;  // check's verdict, which the schema must share
};

// Each rule of the loader and each mistake check warns about, on both sides of its line.
const Row ROWS[] = {
    {"empty", "{}", "valid"},
    {"schema_key", R"({"$schema": "file:///usr/share/brackenvolde/config.schema.json"})", "valid"},
    {"schema_key_nested", R"({"server": {"$schema": "x"}})", "invalid"},
    {"top_level_array", "[]", "invalid"},
    {"not_json", R"({"server": {"port": 1,}})", "unreadable"},
    // Unknown keys, wherever the defaults describe the object.
    {"unknown_top_level", R"({"extra": [1]})", "invalid"},
    {"unknown_misspelt_section", R"({"stratgy": {"test_mode": true}})", "invalid"},
    {"unknown_in_section", R"({"server": {"colour": "red"}})", "invalid"},
    {"unknown_key_with_space", R"({"server": {"port ": 5555}})", "invalid"},
    {"unknown_in_instrument", R"({"strategy": {"mes": {"contrats": 2}}})", "invalid"},
    {"unknown_in_projectx", R"({"brokers": {"projectx": {"enabeld": false}}})", "invalid"},
    {"unknown_in_eod", R"({"strategy": {"eod_flatten": {"hours": 16}}})", "invalid"},
    {"unknown_in_telegram", R"({"notifications": {"telegram": {"token": "t"}}})", "invalid"},
    // Types: the default's, integers and numbers with a fraction apart.
    {"section_null", R"({"alerts": null})", "invalid"},
    {"section_number", R"({"logging": 5})", "invalid"},
    {"server_array", R"({"server": []})", "invalid"},
    {"brokers_text", R"({"brokers": "none"})", "invalid"},
    {"rithmic_number", R"({"brokers": {"rithmic": 1}})", "invalid"},
    {"contracts_number", R"({"contracts": 1})", "invalid"},
    {"contract_mes_text", R"({"contracts": {"mes": "MES"}})", "invalid"},
    {"contract_nq_text", R"({"contracts": {"nq": "NQ"}})", "invalid"},
    {"contract_symbol", R"({"contracts": {"nq": {"tradovate_name": "NQU6"}}})", "valid"},
    {"contract_symbol_number", R"({"contracts": {"nq": {"tradovate_name": 6}}})", "invalid"},
    {"strategy_number", R"({"strategy": 0})", "invalid"},
    {"strategy_mes_array", R"({"strategy": {"mes": []}})", "invalid"},
    {"flag_text", R"({"brokers": {"tradovate": {"demo": "yes"}}})", "invalid"},
    {"flag_number", R"({"brokers": {"rithmic": {"enabled": 1}}})", "invalid"},
    {"flag_false", R"({"brokers": {"rithmic": {"enabled": false, "env": "paper"}}})", "valid"},
    {"whole_number_fraction", R"({"strategy": {"es": {"trailing_stop_points": 7.5}}})", "invalid"},
    {"whole_number_point_zero", R"({"strategy": {"es": {"trailing_stop_points": 7.0}}})", "valid"},
    {"whole_number_text", R"({"strategy": {"es": {"contracts": "x"}}})", "invalid"},
    {"whole_number_boolean", R"({"strategy": {"mes": {"first_trim_contracts": true}}})", "invalid"},
    {"whole_number_null", R"({"strategy": {"mnq": {"runner_contracts": null}}})", "invalid"},
    {"number_given_whole", R"({"alerts": {"rate_limit_seconds": 1}})", "valid"},
    {"number_text", R"({"alerts": {"rate_limit_seconds": "0.1"}})", "invalid"},
    {"list_text", R"({"alert_format": {"long_keywords": "LONG"}})", "invalid"},
    {"list_own_words", R"({"alert_format": {"long_keywords": ["UP", "MOON"]}})", "valid"},
    {"null_default_text", R"({"strategy": {"practice_account_id": "PA-1"}})", "valid"},
    {"null_default_number", R"({"strategy": {"practice_account_id": 7}})", "valid"},
    {"path_text", R"({"logging": {"log_file": "~/bot.log"}})", "valid"},
    // The port.
    {"port_0", R"({"server": {"port": 0}})", "invalid"},
    {"port_1_refused_by_browsers", R"({"server": {"port": 1}})", "invalid"},
    {"port_2", R"({"server": {"port": 2}})", "valid"},
    {"port_65535", R"({"server": {"port": 65535}})", "valid"},
    {"port_65536", R"({"server": {"port": 65536}})", "invalid"},
    {"port_negative", R"({"server": {"port": -1}})", "invalid"},
    {"port_null", R"({"server": {"port": null}})", "invalid"},
    {"port_fraction", R"({"server": {"port": 5555.5}})", "invalid"},
    {"port_point_zero", R"({"server": {"port": 6001.0}})", "valid"},
    {"port_text", R"({"server": {"port": "5555"}})", "invalid"},
    {"port_true", R"({"server": {"port": true}})", "invalid"},
    {"port_false", R"({"server": {"port": false}})", "invalid"},
    {"port_refused_by_browsers", R"({"server": {"port": 6000}})", "invalid"},
    {"port_refused_point_zero", R"({"server": {"port": 6000.0}})", "invalid"},
    {"port_next_to_refused", R"({"server": {"port": 6001}})", "valid"},
    // The host: the server serves on loopback whatever it says.
    {"host_localhost", R"({"server": {"host": "localhost"}})", "valid"},
    {"host_ipv4_loopback", R"({"server": {"host": "127.0.0.1"}})", "valid"},
    {"host_ipv6_loopback", R"({"server": {"host": "::1"}})", "valid"},
    {"host_any", R"({"server": {"host": "0.0.0.0"}})", "invalid"},
    {"host_name", R"({"server": {"host": "trading-pc.local"}})", "invalid"},
    {"host_number", R"({"server": {"host": 127}})", "invalid"},
    // ProjectX when enabled, and its accounts.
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
    {"projectx_enabled_0", R"({"brokers": {"projectx": {"enabled": 0}}})", "invalid"},
    {"projectx_enabled_null", R"({"brokers": {"projectx": {"enabled": null}}})", "invalid"},
    {"projectx_off_accounts_unchecked", R"({"brokers": {"projectx": {"accounts": [{"name": ""}]}}})", "valid"},
    {"account_not_object_while_off", R"({"brokers": {"projectx": {"accounts": [5]}}})", "invalid"},
    // Keys that look like slips of a role key; keys of the user's own that do not.
    {"account_enabeld", R"({"brokers": {"projectx": {"accounts": [{"id": 1, "name": "A", "enabeld": false}]}}})", "invalid"},
    {"account_Enabled", R"({"brokers": {"projectx": {"accounts": [{"id": 1, "name": "A", "Enabled": false}]}}})", "invalid"},
    {"account_spaced_leader", R"({"brokers": {"projectx": {"accounts": [{"id": 1, "name": "A", " leader ": true}]}}})", "invalid"},
    {"account_lead", R"({"brokers": {"projectx": {"accounts": [{"id": 1, "name": "A", "lead": true}]}}})", "invalid"},
    {"account_folower", R"({"brokers": {"projectx": {"accounts": [{"id": 1, "name": "A", "folower": true}]}}})", "invalid"},
    {"account_fllwer", R"({"brokers": {"projectx": {"accounts": [{"id": 1, "name": "A", "fllwer": true}]}}})", "invalid"},
    {"account_nme", R"({"brokers": {"projectx": {"accounts": [{"id": 1, "nme": "A"}]}}})", "invalid"},
    {"account_nmae", R"({"brokers": {"projectx": {"accounts": [{"id": 1, "name": "A", "nmae": "B"}]}}})", "valid"},
    {"account_ID", R"({"brokers": {"projectx": {"accounts": [{"ID": 1, "name": "A"}]}}})", "invalid"},
    {"account_ids", R"({"brokers": {"projectx": {"accounts": [{"id": 1, "name": "A", "ids": [1]}]}}})", "valid"},
    {"account_nick", R"({"brokers": {"projectx": {"accounts": [{"id": 1, "name": "A", "nick": "a"}]}}})", "valid"},
    {"account_note", R"({"brokers": {"projectx": {"accounts": [{"id": 1, "name": "A", "note": "b"}]}}})", "valid"},
    {"account_leaders", R"({"brokers": {"projectx": {"accounts": [{"id": 1, "name": "A", "leaderboard": 1}]}}})", "valid"},
    // Role flags that are not booleans, and roles that are not what they seem.
    {"account_enabled_text", R"({"brokers": {"projectx": {"accounts": [{"id": 1, "name": "A", "enabled": "false"}]}}})", "invalid"},
    {"account_enabled_null", R"({"brokers": {"projectx": {"accounts": [{"id": 1, "name": "A", "enabled": null}]}}})", "invalid"},
    {"account_leader_number", R"({"brokers": {"projectx": {"accounts": [{"id": 1, "name": "A", "leader": 1}]}}})", "invalid"},
    {"account_follower_text", R"({"brokers": {"projectx": {"accounts": [{"id": 1, "name": "A", "follower": "no"}]}}})", "invalid"},
    {"account_disabled", R"({"brokers": {"projectx": {"accounts": [{"id": 1, "name": "A", "enabled": false}]}}})", "valid"},
    {"one_leader", R"({"brokers": {"projectx": {"accounts": [{"id": 1, "name": "A"}, {"id": 2, "name": "B", "leader": true}]}}})", "valid"},
    {"two_leaders", R"({"brokers": {"projectx": {"accounts": [{"id": 1, "name": "A", "leader": true}, {"id": 2, "name": "B", "leader": true}]}}})", "invalid"},
    {"disabled_leader", R"({"brokers": {"projectx": {"accounts": [{"id": 1, "name": "A", "leader": true, "enabled": false}, {"id": 2, "name": "B"}]}}})", "invalid"},
    {"leader_and_follower", R"({"brokers": {"projectx": {"accounts": [{"id": 1, "name": "A", "leader": true, "follower": true}, {"id": 2, "name": "B"}]}}})", "invalid"},
    {"leader_and_routing_follower", R"({"brokers": {"projectx": {"enabled": true, "accounts": [{"id": 1, "name": "A", "leader": true}, {"id": 2, "name": "B", "follower": true}]}}})", "valid"},
    {"enabled_none_enabled", R"({"brokers": {"projectx": {"enabled": true, "accounts": [{"id": 1, "name": "A", "enabled": false}]}}})", "invalid"},
    {"enabled_all_followers", R"({"brokers": {"projectx": {"enabled": true, "accounts": [{"id": 1, "name": "A", "follower": true}, {"id": 2, "name": "B", "follower": true, "enabled": true}]}}})", "invalid"},
    {"off_all_followers", R"({"brokers": {"projectx": {"accounts": [{"id": 1, "name": "A", "follower": true}]}}})", "valid"},
    // Tradovate when enabled.
    {"tradovate_no_ids", R"({"brokers": {"tradovate": {"enabled": true}}})", "invalid"},
    {"tradovate_empty_id", R"({"brokers": {"tradovate": {"enabled": true, "account_id": "", "account_spec": "S"}}})", "invalid"},
    {"tradovate_ids", R"({"brokers": {"tradovate": {"enabled": true, "account_id": 7, "account_spec": "S"}}})", "valid"},
    {"tradovate_off_empty_id", R"({"brokers": {"tradovate": {"enabled": false, "account_id": ""}}})", "valid"},
    // The end-of-day time when enabled.
    {"eod_hour_24", R"({"strategy": {"eod_flatten": {"hour": 24}}})", "invalid"},
    {"eod_hour_23", R"({"strategy": {"eod_flatten": {"hour": 23}}})", "valid"},
    {"eod_hour_fraction", R"({"strategy": {"eod_flatten": {"hour": 22.5}}})", "invalid"},
    {"eod_hour_negative", R"({"strategy": {"eod_flatten": {"hour": -1}}})", "invalid"},
    {"eod_hour_true", R"({"strategy": {"eod_flatten": {"hour": true}}})", "invalid"},
    {"eod_hour_text", R"({"strategy": {"eod_flatten": {"hour": "16"}}})", "invalid"},
    {"eod_minute_60", R"({"strategy": {"eod_flatten": {"enabled": true, "minute": 60}}})", "invalid"},
    {"eod_minute_59", R"({"strategy": {"eod_flatten": {"minute": 59}}})", "valid"},
    {"eod_off_hour_99", R"({"strategy": {"eod_flatten": {"enabled": false, "hour": 99}}})", "valid"},
    {"eod_off_hour_text", R"({"strategy": {"eod_flatten": {"enabled": false, "hour": "x"}}})", "invalid"},
    {"eod_null", R"({"strategy": {"eod_flatten": null}})", "invalid"},
};

// What check finds and no JSON Schema can say: a sum of values, and one value unique
// across the elements of a list.
const Row BEYOND_A_SCHEMA[] = {
    {"mes_trims_exceed", R"({"strategy": {"mes": {"contracts": 2}}})", "invalid"},
    {"mnq_trims_exceed", R"({"strategy": {"mnq": {"contracts": 4}}})", "invalid"},
    {"same_id_twice", R"({"brokers": {"projectx": {"accounts": [{"id": 7, "name": "A"}, {"id": 7.0, "name": "B"}]}}})", "invalid"},
};

// Writes the rows of several tables into one folder and validates them together, so Python starts
// once rather than once for each row. A table arrives as a bare pointer that no longer knows its
// length, which is why the lengths come in a second list. That list must have an entry for each
// table, in the same order.
std::map<std::string, std::string> verdicts_of(const fs::path& folder, std::initializer_list<const Row*> tables,
                                               std::initializer_list<std::size_t> sizes) {
  fs::create_directories(folder);
  auto size = sizes.begin();
  for (const Row* table : tables) {
    for (std::size_t i = 0; i < *size; ++i) write_text(folder / (std::string(table[i].name) + ".json"), table[i].text);
    // The length moves on together with the table; were it left out, the second table would be
    // read with the first one's length, far past its end.
    ++size;
  }
  return schema_verdicts(folder);
}

// Holds both judges to the verdict written in the table rather than just to each other, so a
// mistake that check and the schema share still fails. The files stay on disk after the validator
// has run, and check_verdict reads the same ones, which means both judge identical bytes.
TEST(ConfigSchema, ValidatorAgreesWithCheckOnEachRuleAndMistake) {
  const TempHome home;
  // A subfolder rather than the home itself, since schema_verdicts writes schema.json into the
  // parent.
  const fs::path folder = home.path() / "files";
  const std::map<std::string, std::string> verdicts =
      verdicts_of(folder, {ROWS, BEYOND_A_SCHEMA}, {std::size(ROWS), std::size(BEYOND_A_SCHEMA)});
  for (const Row& row : ROWS) {
    SCOPED_TRACE(std::string(row.name) + ": " + row.text);
    const std::string file = std::string(row.name) + ".json";
    EXPECT_EQ(check_verdict(folder / file), row.want);
    // at() throws for a name that is not there and would end the test at the first gap. The word
    // "missing" makes it an ordinary mismatch for this row, and the remaining rows are still
    // checked.
    EXPECT_EQ(verdicts.count(file) ? verdicts.at(file) : "missing", row.want);
  }
  // Here the two judges must differ: check refuses the file and the validator accepts it. The mnq
  // row shows why, as its contracts of 4 are a proper whole number and fail just against the sum
  // of the default trims. In same_id_twice 7 and 7.0 are one id for check, while the elements as a
  // whole differ by name, so a schema rule against equal elements would not catch them.
  for (const Row& row : BEYOND_A_SCHEMA) {
    SCOPED_TRACE(std::string(row.name) + ": " + row.text);
    const std::string file = std::string(row.name) + ".json";
    EXPECT_EQ(check_verdict(folder / file), row.want);
    EXPECT_EQ(verdicts.count(file) ? verdicts.at(file) : "missing", "valid");
  }
}

// The defaults as the launcher writes them, the sample files kept for the fuzzer, and each
// of the saved defaults with one setting changed to every kind of value: what the schema
// says of each is what check says.
TEST(ConfigSchema, ValidatorAgreesWithCheckOnDefaultsSamplesAndEveryKindAtEveryKey) {
  const TempHome home;
  const fs::path folder = home.path() / "files";
  fs::create_directories(folder);
  // The path names no file, so loading gives the defaults. It lies outside the folder of cases, so
  // whatever loading may leave there is not validated or counted.
  const JsonValue saved = cl::load_config(home.path() / "none.json")._data();
  write_text(folder / "saved_defaults.json", to_json_text(saved));
  write_text(folder / "raw_defaults.json", to_json_text(cl::DEFAULTS));
  for (const auto& entry : fs::directory_iterator(fs::path(BV_SOURCE_DIR) / "fuzz/corpus/config")) {
    // copy_file throws when the target exists, so a sample may not share its name with
    // saved_defaults.json or raw_defaults.json, which are already in place.
    fs::copy_file(entry.path(), folder / entry.path().filename());
  }
  // Thirteen values that cover the JSON types, with an empty and a filled form of strings, lists
  // and objects, and zero, whole and fractional numbers. 6000 does double duty: it is an ordinary
  // whole number for most settings and a port that browsers refuse for server.port.
  const JsonValue kinds = parse_json(R"([null, true, false, 0, 1, 2.5, 6000, "", "on", [], ["UP"], {}, {"k": 1}])");
  std::map<std::string, std::string> changes;  // file name -> what was changed
  for (const std::string& path : config_tool::default_key_paths()) {
    for (const JsonValue& kind : kinds) {
      // A fresh copy for each change keeps all other settings at their defaults, so a disagreement
      // can be traced to one key and one value.
      JsonValue data = saved;
      // The dotted path becomes a JSON pointer: strategy.eod_flatten.hour turns into
      // /strategy/eod_flatten/hour. The dot is escaped because a bare one in a regular expression
      // matches any character. This relies on keys that contain neither a dot nor a slash, which
      // would be taken for another level.
      data[JsonValue::json_pointer("/" + std::regex_replace(path, std::regex("\\."), "/"))] = kind;
      // The size is read before the next line adds its entry, so the numbers run from 0 without a
      // gap and no file is overwritten.
      const std::string name = "changed_" + std::to_string(changes.size()) + ".json";
      changes[name] = path + " = " + kind.dump();
      write_text(folder / name, to_json_text(data));
    }
  }
  const std::size_t changed = changes.size();
  const std::map<std::string, std::string> verdicts = schema_verdicts(folder);
  // The loop below visits the verdicts the validator returned, so a file it skipped would never be
  // missed there; this count is what catches it. The 2 stands for the two files of defaults and
  // the 6 for the samples copied from the corpus, so adding or removing a sample means changing
  // the 6.
  ASSERT_EQ(verdicts.size(), changed + 2 + 6);
  for (const auto& [file, verdict] : verdicts) {
    SCOPED_TRACE(file + ": " + (changes.count(file) ? changes.at(file) : read_text(folder / file)));
    // The expectation is worked out from the file instead of a table, with the allowance for
    // trims. Setting strategy.mes.contracts to 1 leaves trims of 1 + 1 + 1 = 3, so check refuses
    // the file, but the schema should call it valid.
    EXPECT_EQ(verdict, schema_should_say(folder / file));
  }
  // The comparison above would also be content if both judges rejected the defaults. These two
  // lines require that they are accepted.
  EXPECT_EQ(verdicts.at("saved_defaults.json"), "valid");
  EXPECT_EQ(verdicts.at("raw_defaults.json"), "valid");
}

// Every section and key of DEFAULTS, in order, with its default and a description.
void expect_described(const JsonValue& defaults, const JsonValue& schema, const std::string& path) {
  SCOPED_TRACE(path);
  // ASSERT leaves just this call, so the caller goes on with the next key. It has to come first
  // because value() throws on anything that is not an object.
  ASSERT_TRUE(schema.is_object());
  EXPECT_EQ(schema.value("default", JsonValue()), defaults);
  // A missing description is read as an empty string and fails here like an empty one, without an
  // exception.
  EXPECT_FALSE(schema.value("description", std::string()).empty());
  // A plain value or a list ends the descent, because its schema need not have "properties" and
  // at() would throw. The keys inside the list of accounts are therefore checked separately, in
  // the test that calls this function.
  if (!defaults.is_object()) return;
  std::vector<std::string> want;
  std::vector<std::string> got;
  for (const auto& [key, value] : defaults.items()) want.push_back(key);
  for (const auto& [key, value] : schema.at("properties").items()) got.push_back(key);
  // Comparing the keys as sequences makes a missing key, an extra key and a key in another
  // position all fail.
  EXPECT_EQ(got, want);
  for (const auto& [key, value] : defaults.items()) expect_described(value, schema["properties"][key], path + "." + key);
}

TEST(ConfigSchema, ListsEveryDefaultInOrderWithItsValueAndDescription) {
  const JsonValue schema = config_tool::config_schema();
  EXPECT_EQ(schema.at("$schema"), "https://json-schema.org/draft/2020-12/schema");
  std::vector<std::string> sections;
  for (const auto& [key, value] : schema.at("properties").items()) sections.push_back(key);
  // front() on an empty vector is undefined behaviour, so the test has to stop here if no section
  // was found.
  ASSERT_FALSE(sections.empty());
  EXPECT_EQ(sections.front(), "$schema");
  for (const auto& [key, value] : cl::DEFAULTS.items()) expect_described(value, schema["properties"][key], key);

  // The default of this setting is a list, where expect_described stops, so the description of one
  // account is looked up by hand.
  const JsonValue& account = schema["properties"]["brokers"]["properties"]["projectx"]["properties"]["accounts"]["items"];
  std::vector<std::string> account_keys;
  for (const auto& [key, value] : account.at("properties").items()) account_keys.push_back(key);
  EXPECT_EQ(account_keys, (std::vector<std::string>{"id", "name", "enabled", "leader", "follower"}));
  // Accounts may carry keys of the user's own, such as "nick" in ROWS, so the schema must not
  // close the object to other keys. Slips like "enabeld" still have to be rejected, which is why
  // those rows exist beside this check.
  EXPECT_FALSE(account.contains("additionalProperties"));
}

// A row nothing matches is a description that drifted from the defaults.
TEST(ConfigSchema, EveryDescriptionRowDescribesAKey) {
  // The added paths stand for what the defaults cannot show: an account in the list, written
  // accounts[] and produced by the empty suffix, and its five keys. Without them the rows that
  // describe accounts would look unused.
  std::vector<std::string> paths = config_tool::default_key_paths();
  for (const char* key : {"", ".id", ".name", ".enabled", ".leader", ".follower"}) {
    paths.push_back(std::string("brokers.projectx.accounts[]") + key);
  }
  for (const config_tool::SettingDescription& row : config_tool::setting_descriptions()) {
    SCOPED_TRACE(std::string(row.pattern));
    bool used = false;
    // The addresses of the texts are compared, not their words. A row counts as used only if the
    // lookup returned that very row's text, so a row that an earlier one always hides is found
    // even if both say the same. This needs description_of to hand back a view of the table's own
    // text, not a copy.
    for (const std::string& path : paths) used = used || config_tool::description_of(path).data() == row.text.data();
    EXPECT_TRUE(used);
  }
  // A key without a row must throw rather than give an empty text, so a setting added without a
  // description is noticed as soon as it is looked up.
  EXPECT_THROW(config_tool::description_of("server.colour"), std::logic_error);
}

}  // namespace
}  // namespace bv::testing

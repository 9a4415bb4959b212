/*
 * Runs diagnose_config_file over small files written to a temporary folder, then trim_notes over
 * trees parsed in memory. The first table checks three results together for a file: whether it
 * exists, its exact warnings and a fragment of its error. The second compares whole lists of
 * notes, which the first sees just as the tail of a validation error. The cases share the folder
 * but not their files, since each file takes its case's name.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <brackenvolde/json_value.hpp>
#include "config_check/config_diagnosis.hpp"
#include "tests/support/temp_home.hpp"

namespace bv::config_check {
namespace {

using Lines = std::vector<std::string>;

TEST(ConfigDiagnosis, SaysWhatCheckSays) {
  struct Case {
    const char* name;
    const char* text;  // nullptr: no file
    std::string error;  // what follows the path, or the whole validation message
    Lines warnings;
  };
  const Case cases[] = {
      {"missing", nullptr, "", {}},
      {"clean", R"({"server": {"port": 6001}})", "", {}},
      {"refused port", R"({"server": {"port": 6000}})", "",
       {"server.port: browsers refuse to open pages on port 6000 (ERR_UNSAFE_PORT), so the dashboard and setup page "
        "could not be opened there: choose another port"}},
      {"warned", R"({"server": {"prot": 6000}, "strategy": {"test_mode": 0}})", "",
       {R"(unknown key "prot" in server; did you mean "port"?)",
        "strategy.test_mode is a number (0) but its default is a boolean (false); zero counts as off"}},
      {"syntax", "{\"server\": {\"port\": 5556,},}", ":1:26: error: ", {}},
      {"invalid", R"({"server": {"port": 70000, "prot": 1}})", "Config validation failed:\n",
       {R"(unknown key "prot" in server; did you mean "port"?)"}},
      {"syntax excerpt", "{\n  \"a\": 1,}", ":2:10: error: trailing comma before '}'\n"
                                         "    2 |   \"a\": 1,}\n      |          ^", {}},
      {"trims", R"({"strategy": {"mes": {"contracts": 2}}})",
       "Config validation failed:\n  - MES trim contracts (3) exceed total contracts (2)\nnote: strategy.mes.contracts is 2,",
       {}},
  };
  const std::filesystem::path dir = bv::testing::make_temp_dir("diagnosis");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir / (std::string(c.name) + ".json")).string();
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the diagnosis opens it.
    if (c.text != nullptr) std::ofstream(path) << c.text;
    const ConfigDiagnosis diagnosis = diagnose_config_file(path);
    EXPECT_EQ(diagnosis.exists, c.text != nullptr);
    EXPECT_EQ(diagnosis.warnings, c.warnings);
    // An empty error stands for a file that loads. It needs its own branch because find("")
    // succeeds on any text, so the search below would prove nothing.
    if (c.error.empty()) {
      EXPECT_TRUE(diagnosis.loads()) << diagnosis.error;
    } else {
      EXPECT_FALSE(diagnosis.loads());
      EXPECT_NE(diagnosis.error.find(c.error), std::string::npos) << diagnosis.error;
    }
  }
  // EXPECT failures do not end the test, so the folder is removed even after a case mismatched.
  std::filesystem::remove_all(dir);
}

// The trim message names no key; the note names the four, with the values the checks add
// up (the defaults for what the file leaves out, a boolean as 0 or 1).
TEST(TrimNotes, NameTheFourCountsOfAnInstrumentWhoseTrimsExceedItsContracts) {
  struct Case { const char* file; Lines want; };
  // With mes.contracts at 2 the three trims keep their default of 1, and 1 + 1 + 1 = 3 exceeds 2;
  // at 3 the sum is equal and draws no note. In the mnq case true counts as 1, so 1 + 1 + 3.5 =
  // 5.5 exceeds 4.
  const Case cases[] = {
      {"{}", {}},
      {R"({"strategy": {"mes": {"contracts": 3}}})", {}},
      {R"({"strategy": {"mes": {"contracts": 2}}})",
       {"note: strategy.mes.contracts is 2, and strategy.mes.first_trim_contracts (1), strategy.mes.second_trim_contracts "
        "(1) and strategy.mes.runner_contracts (1) add up to 3"}},
      {R"({"strategy": {"mnq": {"contracts": 4, "first_trim_contracts": true, "runner_contracts": 3.5}}})",
       {"note: strategy.mnq.contracts is 4, and strategy.mnq.first_trim_contracts (true), "
        "strategy.mnq.second_trim_contracts (1) and strategy.mnq.runner_contracts (3.5) add up to 5.5"}},
      {R"({"strategy": {"es": {"contracts": 1, "runner_contracts": 5}}})", {}},  // not checked
      {R"({"strategy": {"mes": "off"}})", {}},
      {"[]", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(trim_notes(JsonValue::parse(c.file)), c.want);
  }
}

}  // namespace
}  // namespace bv::config_check

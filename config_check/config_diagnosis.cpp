/*
 * Tries out a configuration file and returns what it finds as text rather than as exceptions.
 * diagnose_config_file reads the file, gathers the warnings and then loads the same data; a
 * validation failure gets the lines of trim_notes added, and other failures are worded by
 * error_text.
 */
#include "config_check/config_diagnosis.hpp"

#include <cmath>
#include <filesystem>
#include <system_error>
#include <utility>

#include "common/error_words.hpp"
#include "common/json_text.hpp"
#include <brackenvolde/config_loader.hpp>
#include "config_check/config_file.hpp"
#include "config_check/config_warnings.hpp"
#include "config_check/error_line.hpp"
#include "config_check/key_path.hpp"

namespace bv::config_check {

std::string error_text(const std::string& path, const std::exception& error) {
  // Both already say where and what: the validation message in the library's own words.
  if (dynamic_cast<const config_loader::ValidationError*>(&error) != nullptr ||
      dynamic_cast<const ToolError*>(&error) != nullptr) {
    return error.what();
  }
  return file_error(path, plain_words(error));
}

namespace {

std::string number_text(double value) {
  // Whole values print without a decimal part, 4.0 as "4". The bound keeps the cast within long
  // long and sends infinity to the JSON form.
  if (std::trunc(value) == value && std::fabs(value) < 1e15) return std::to_string(static_cast<long long>(value));
  return to_json_text(JsonValue(value), JsonStyle::compact);
}

}  // namespace

std::vector<std::string> trim_notes(const JsonValue& file_data) {
  std::vector<std::string> notes;
  if (!file_data.is_object()) return notes;
  // Merged with the defaults because the excess may come from a figure the file does not mention,
  // for example a lowered contracts against default trims.
  const JsonValue merged = config_loader::_deep_merge(config_loader::DEFAULTS, file_data);
  const JsonValue* strategy = find_setting(merged, {"strategy"});
  if (strategy == nullptr || !strategy->is_object()) return notes;
  for (const char* instrument : {"mes", "mnq"}) {
    const auto found = strategy->find(instrument);
    if (found == strategy->end() || !found->is_object()) continue;
    const std::string where = std::string("strategy.") + instrument + ".";
    // As the checks count: absent is 0, a boolean 0 or 1.
    const auto count = [&](const char* key, std::string* shown) {
      const auto value = found->find(key);
      if (value == found->end()) {
        *shown = "0";
        return 0.0;
      }
      *shown = to_json_text(*value, JsonStyle::compact);
      if (value->is_boolean()) return value->get<bool>() ? 1.0 : 0.0;
      // NaN for a value that is not a number makes the comparisons below false, so that instrument
      // gets no note.
      return value->is_number() ? value->get<double>() : std::nan("");
    };
    std::string contracts_text, first, second, runner;
    const double contracts = count("contracts", &contracts_text);
    const double total = count("first_trim_contracts", &first) + count("second_trim_contracts", &second) +
                         count("runner_contracts", &runner);
    if (!(contracts > 0 && total > contracts)) continue;
    notes.push_back("note: " + where + "contracts is " + contracts_text + ", and " + where + "first_trim_contracts (" +
                    first + "), " + where + "second_trim_contracts (" + second + ") and " + where +
                    "runner_contracts (" + runner + ") add up to " + number_text(total));
  }
  return notes;
}

ConfigDiagnosis diagnose_config_file(const std::string& path) {
  ConfigDiagnosis diagnosis;
  diagnosis.path = path;
  std::error_code ignored;
  diagnosis.exists = std::filesystem::exists(path, ignored);  // also when it cannot be read
  try {
    UserFile file = read_user_file(path, /*missing_ok=*/true);
    // Gathered before loading, so the warnings survive when the load fails.
    diagnosis.warnings = config_warnings(file.data);
    try {
      (void)load_user_file(file);
    } catch (const config_loader::ValidationError& error) {
      // Handled inside the outer try because the notes need file, which is out of scope in the
      // outer handler. An exception from trim_notes itself still reaches that handler, which then
      // replaces the error text.
      diagnosis.error = error.what();
      for (const std::string& note : trim_notes(file.data)) diagnosis.error += "\n" + note;
    }
  } catch (const std::exception& error) {
    diagnosis.error = error_text(path, error);
  }
  return diagnosis;
}

}  // namespace bv::config_check

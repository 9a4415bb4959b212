// config_check/config_diagnosis.hpp — everything `check` says about a configuration file,
// as data, for the places beside the tool that show it: the launcher's start-up lines, the
// server's setup page, `set` after saving. Reads the file once; never creates or changes
// anything. Safe from any thread.
#pragma once

#include <exception>
#include <string>
#include <vector>

#include <brackenvolde/json_value.hpp>

namespace bv::config_check {

struct ConfigDiagnosis {
  std::string path;
  bool exists = false;  // false: the defaults apply
  // Empty when the file loads; otherwise what `check` prints on standard error: one
  // compiler-form line ("PATH:LINE:COLUMN: error: ..."), with the line of the file and a
  // caret under the column after it for a syntax error; or the validation message, which
  // lists every problem on a line of its own, and then the notes of trim_notes.
  std::string error;
  // `check`'s warning lines, without their "warning: " lead, in the order it prints them.
  // Empty when the file cannot be read or parsed (there is nothing to look at).
  std::vector<std::string> warnings;

  bool loads() const { return error.empty(); }
};

// What `check` finds in the file at path. A missing file loads (the defaults apply) and
// gets no warning here: only `check` without a PATH mentions it.
ConfigDiagnosis diagnose_config_file(const std::string& path);

// "note: " lines naming the settings behind a validation problem whose message names none:
// for each instrument whose trims exceed its contracts, the four counts and their values.
// file_data is the parsed file before merging; the defaults fill in what it leaves out.
// Nothing for a file the checks would refuse for a type.
std::vector<std::string> trim_notes(const JsonValue& file_data);

// The text `check` prints for a failure of reading or loading the file at path.
std::string error_text(const std::string& path, const std::exception& error);

}  // namespace bv::config_check

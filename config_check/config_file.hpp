// config_check/config_file.hpp — the user's configuration file as `check` and the tool's
// other verbs read it: the file as written (for warnings, diff and set) and the
// configuration loaded from it. Reading never creates or changes anything: load_config
// would create the folder of a file that does not exist, so a missing file is answered
// from the defaults here instead. Failures are ToolError lines in compiler form, or the
// library's own exceptions.
#pragma once

#include <string>

#include <brackenvolde/json_value.hpp>
#include <brackenvolde/config_loader.hpp>

namespace bv::config_check {

struct UserFile {
  std::string path;
  bool exists = false;
  std::string text;  // the bytes as read; empty when the file does not exist
  JsonValue data;    // the parsed text, of any kind; null when the file does not exist
};

// Reads and parses path. A file that does not exist is a ToolError "no such file" unless
// missing_ok; so is anything that cannot be read (a folder, a FIFO, a device, a file over
// config_loader::MAX_CONFIG_FILE_BYTES, no permission) or parsed.
UserFile read_user_file(const std::string& path, bool missing_ok);

// What load_config returns for this file, from the tree already parsed. Throws what
// load_config throws once the file is parsed (ValidationError, ConfigTypeError). Callers
// done with the file pass it moved, saving a copy of the tree.
config_loader::ConfigNode load_user_file(UserFile file);

// What load_config returns when there is no file: the defaults with their paths expanded,
// validated as on a first run.
config_loader::ConfigNode defaults_as_loaded();

}  // namespace bv::config_check

// get: one loaded setting, in one-line JSON, or with raw a text value bare.
#include "tools/config/commands.hpp"

#include <ostream>

#include "common/json_text.hpp"
#include "config_check/config_file.hpp"
#include "config_check/error_line.hpp"
#include "config_check/key_path.hpp"

namespace bv::config_tool {

int run_get(const std::string& key_path, bool raw, const Target& target, std::ostream& out) {
  // Parsed before the file is read, so a malformed key path is reported first.
  const config_check::KeyPath path = config_check::parse_key_path(key_path);
  const config_check::UserFile file = config_check::read_user_file(target.path, /*missing_ok=*/!target.named);
  const config_loader::ConfigNode loaded = config_check::load_user_file(file);
  // The search runs on the loaded configuration, not on the file's own data, so a setting the file
  // leaves out can still be found. The pointer refers into loaded, which must stay alive until the
  // value is printed.
  const JsonValue* value = config_check::find_setting(loaded._data(), path);
  if (value == nullptr) {
    throw config_check::ToolError("error: no setting " + config_check::key_path_text(path) + "; did you mean " +
                    config_check::closest_setting(loaded._data(), config_check::key_path_text(path)) + "?");
  }
  // Raw changes text values alone; numbers, lists and objects are still printed as JSON.
  if (raw && value->is_string()) {
    out << value->get_ref<const JsonValue::string_t&>() << "\n";
  } else {
    out << to_json_text(*value, JsonStyle::spaced) << "\n";
  }
  return 0;
}

}  // namespace bv::config_tool

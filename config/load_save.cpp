// Reading the user's file into a validated configuration, and writing one back.
#include <brackenvolde/config_loader.hpp>

#include <filesystem>

#include "common/file_text.hpp"
#include "common/json_reader.hpp"
#include "common/json_text.hpp"
#include "common/private_directories.hpp"
#include "config/atomic_file.hpp"
#include "config/loader_steps.hpp"

namespace bv::config_loader {
namespace {

const std::string& or_default(const std::string& path) {
  return path.empty() ? DEFAULT_CONFIG_PATH.str() : path;
}

void create_parent_directory(const std::string& path) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) create_private_directories(parent);
}

// The search text of the micro contracts always follows their instrument symbol.
void apply_search_text_rule(JsonValue& merged) {
  const auto found = merged.find("contracts");
  if (found == merged.end() || !found->is_object()) {
    throw ConfigTypeError(detail::type_mismatch(
        "contracts", "an object", found == merged.end() ? JsonValue() : *found));
  }
  for (const char* key : {"mes", "mnq"}) {
    JsonValue& contract = (*found)[key];
    if (!contract.is_object()) {
      throw ConfigTypeError(detail::type_mismatch(std::string("contracts.") + key, "an object", contract));
    }
    if (!contract.contains("instrument")) {
      throw ConfigTypeError(std::string("contracts.") + key + " has no instrument");
    }
    contract["search_text"] = contract["instrument"];
  }
}

// The defaults with the file's settings (none on a first run) merged in, expanded and
// validated.
ConfigNode loaded(JsonValue merged, bool first_run) {
  apply_search_text_rule(merged);
  detail::expand_paths_in_place(merged);
  std::vector<std::string> problems = _validate_config(merged, first_run);
  if (!problems.empty()) throw ValidationError(std::move(problems));
  return ConfigNode(std::move(merged));
}

}  // namespace

ConfigNode load_parsed_config(JsonValue parsed) {
  if (!parsed.is_object()) {
    throw ConfigTypeError(
        detail::type_mismatch("configuration file top level", "an object", parsed));
  }
  return loaded(detail::merged_over(DEFAULTS, std::move(parsed)), /*first_run=*/false);
}

ConfigNode load_config(const std::string& path) {
  const std::string& file = or_default(path);
  if (!std::filesystem::exists(file)) {
    create_parent_directory(file);
    return loaded(DEFAULTS, /*first_run=*/true);
  }
  // parse_json refuses nesting deep enough to endanger the recursive steps that follow.
  return load_parsed_config(parse_json(read_file_text(file, MAX_CONFIG_FILE_BYTES)));
}

void save_config(const ConfigNode& data, const std::string& path) {
  const std::string& file = or_default(path);
  create_parent_directory(file);
  const std::string text = to_json_text(data._data());
  if (detail::lock_held_by_this_thread(file)) return detail::replace_file_atomically(file, text);
  const ConfigFileLock lock(file, SAVE_LOCK_WAIT);
  detail::replace_file_atomically(file, text);
}

}  // namespace bv::config_loader

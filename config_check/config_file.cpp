/*
 * Splits reading from loading: the first step yields the text and the parsed tree, the second
 * turns that tree, or the defaults, into a configuration. The exists flag set while reading
 * decides which of the two is loaded.
 */
#include "config_check/config_file.hpp"

#include <filesystem>
#include <system_error>

#include "common/error_words.hpp"
#include "common/file_text.hpp"
#include "common/json_reader.hpp"
#include <brackenvolde/config_loader.hpp>
#include "config_check/error_line.hpp"

namespace bv::config_check {

namespace cl = config_loader;

UserFile read_user_file(const std::string& path, bool missing_ok) {
  UserFile file;
  file.path = path;
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  // A path that runs through a plain file (not_a_directory) counts as missing, like one that names
  // nothing; other errors, such as a folder that may not be searched, end here.
  if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
    throw ToolError(file_error(path, plain_words(std::system_error(ec))));
  }
  if (!std::filesystem::exists(status)) {
    if (!missing_ok) throw ToolError(file_error(path, "no such file"));
    return file;
  }
  file.exists = true;
  try {
    file.text = read_file_text(path, cl::MAX_CONFIG_FILE_BYTES);
  } catch (const std::exception& error) {
    throw ToolError(file_error(path, plain_words(error)));
  }
  try {
    file.data = parse_json(file.text);
  } catch (const JsonValue::parse_error& error) {
    // This handler must come before the std::exception one, which would also match. It needs the
    // text just read, since the excerpt is cut from it.
    throw ToolError(parse_error_line(path, file.text, error));
  } catch (const std::exception& error) {  // nesting too deep, a number out of range
    throw ToolError(file_error(path, plain_words(error)));
  }
  return file;
}

cl::ConfigNode load_user_file(UserFile file) {
  return file.exists ? cl::load_parsed_config(std::move(file.data)) : defaults_as_loaded();
}

cl::ConfigNode defaults_as_loaded() {
  JsonValue data = cl::_expand_paths(cl::DEFAULTS);
  std::vector<std::string> problems = cl::_validate_config(data, /*skip_account_check=*/true);
  // The problems are gathered first, so one exception carries them all.
  if (!problems.empty()) throw cl::ValidationError(std::move(problems));
  return cl::ConfigNode(std::move(data));
}

}  // namespace bv::config_check

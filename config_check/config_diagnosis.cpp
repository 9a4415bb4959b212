#include "config_check/config_diagnosis.hpp"

#include <filesystem>
#include <system_error>
#include <utility>

#include "common/error_words.hpp"
#include <brackenvolde/config_loader.hpp>
#include "config_check/config_file.hpp"
#include "config_check/config_warnings.hpp"
#include "config_check/error_line.hpp"

namespace bv::config_tool {

std::string error_text(const std::string& path, const std::exception& error) {
  // Both already say where and what: the validation message in the library's own words.
  if (dynamic_cast<const config_loader::ValidationError*>(&error) != nullptr ||
      dynamic_cast<const ToolError*>(&error) != nullptr) {
    return error.what();
  }
  return file_error(path, plain_words(error));
}

ConfigDiagnosis diagnose_config_file(const std::string& path) {
  ConfigDiagnosis diagnosis;
  diagnosis.path = path;
  std::error_code ignored;
  diagnosis.exists = std::filesystem::exists(path, ignored);  // also when it cannot be read
  try {
    UserFile file = read_user_file(path, /*missing_ok=*/true);
    diagnosis.warnings = config_warnings(file.data);
    (void)load_user_file(std::move(file));
  } catch (const std::exception& error) {
    diagnosis.error = error_text(path, error);
  }
  return diagnosis;
}

}  // namespace bv::config_tool

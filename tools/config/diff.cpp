// diff: the settings that differ from the defaults.
#include "tools/config/commands.hpp"

#include <ostream>

#include "config_check/config_file.hpp"
#include "tools/config/settings_diff.hpp"

namespace bv::config_tool {

int run_diff(const Target& target, std::ostream& out) {
  // A missing file is tolerated only when the user named no path.
  const config_check::UserFile file = config_check::read_user_file(target.path, /*missing_ok=*/!target.named);
  const config_loader::ConfigNode loaded = config_check::load_user_file(file);
  // The defaults are taken in their loaded form too, so both sides of the comparison are loaded
  // data.
  const std::vector<std::string> lines = settings_diff(loaded._data(), config_check::defaults_as_loaded()._data());
  for (const std::string& line : lines) out << line << "\n";
  if (lines.empty()) out << "no setting differs from the defaults\n";
  // Zero with or without differences, so scripts cannot use the status to detect one.
  return 0;
}

}  // namespace bv::config_tool

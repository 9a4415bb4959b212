// check: the file loads, with warnings for what loads but is probably a mistake.
#include "tools/config/commands.hpp"

#include <ostream>

#include "tools/config/config_file.hpp"
#include "tools/config/config_warnings.hpp"

namespace bv::config_tool {

int run_check(const Target& target, std::ostream& out) {
  const UserFile file = read_user_file(target.path, /*missing_ok=*/!target.named);
  if (!file.exists) {
    out << "warning: " << target.path << " does not exist; the defaults apply\n";
  }
  for (const std::string& warning : config_warnings(file.data)) out << "warning: " << warning << "\n";
  (void)load_user_file(file);
  out << "OK " << target.path << "\n";
  return 0;
}

}  // namespace bv::config_tool

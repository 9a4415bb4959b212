// show: the loaded configuration in the file's text form.
#include "tools/config/commands.hpp"

#include <ostream>

#include "common/json_text.hpp"
#include "config_check/config_file.hpp"

namespace bv::config_tool {

int run_show(const Target& target, std::ostream& out) {
  const config_check::UserFile file = config_check::read_user_file(target.path, /*missing_ok=*/!target.named);
  out << to_json_text(config_check::load_user_file(file)._data()) << "\n";
  return 0;
}

}  // namespace bv::config_tool

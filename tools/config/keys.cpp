// keys: every key path the defaults know, one a line, for get, set and shell completion.
#include "tools/config/commands.hpp"

#include <ostream>

#include "tools/config/config_schema.hpp"

namespace bv::config_tool {

int run_keys(std::ostream& out) {
  for (const std::string& path : default_key_paths()) out << path << "\n";
  return 0;
}

}  // namespace bv::config_tool

// schema: the JSON Schema of config.json, for an editor's settings.
#include "tools/config/commands.hpp"

#include <ostream>

#include "common/json_text.hpp"
#include "tools/config/config_schema.hpp"

namespace bv::config_tool {

int run_schema(std::ostream& out) {
  out << to_json_text(config_schema()) << "\n";
  return 0;
}

}  // namespace bv::config_tool

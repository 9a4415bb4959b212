// check: the file loads, with warnings for what loads but is probably a mistake.
#include "tools/config/commands.hpp"

#include <ostream>

#include "config_check/config_diagnosis.hpp"
#include "config_check/error_line.hpp"

namespace bv::config_tool {

int run_check(const Target& target, std::ostream& out) {
  const config_check::ConfigDiagnosis diagnosis = config_check::diagnose_config_file(target.path);
  // A missing file whose diagnosis also carries a load error passes by here, so that the throw
  // below reports that error instead.
  if (!diagnosis.exists && target.named && diagnosis.loads()) {
    throw config_check::ToolError(config_check::file_error(target.path, "no such file"));
  }
  if (!diagnosis.exists && diagnosis.loads()) {
    out << "warning: " << target.path << " does not exist; the defaults apply\n";
  }
  // Warnings go out before the load error is thrown, so a file that fails to load still shows
  // those the diagnosis gathered.
  for (const std::string& warning : diagnosis.warnings) out << "warning: " << warning << "\n";
  if (!diagnosis.loads()) throw config_check::ToolError(diagnosis.error);
  out << "OK " << target.path << "\n";
  return 0;
}

}  // namespace bv::config_tool

// launcher/config_notice.hpp — what the launcher says about the configuration file beside
// its start-up lines and in --status, in the configuration tool's words: a file that does
// not load means every alert is refused until it is fixed, and a warning is probably a
// mistake. Pure functions over a diagnosis; any thread.
#pragma once

#include <string>

#include "config_check/config_diagnosis.hpp"

namespace bv::launcher {

// The load error on one line: as the tool writes it, PATH:LINE:COLUMN: error: ..., and a
// validation failure as "PATH: error: " with its first problem and "(+N more)". "" when the
// file loads.
std::string one_line_error(const config_check::ConfigDiagnosis& diagnosis);

// The "⚠️" line for the terminal and the log, led by what it means: that every alert is
// refused, with the error; or the first warning itself, "PATH: warning: ..." and
// "(+N more)". Both name `brackenvolde-config check`. "" for a file that loads without
// warnings.
std::string config_notice_line(const config_check::ConfigDiagnosis& diagnosis);

// The desktop notification's title for a run with this file: that it refuses every alert,
// or "Brackenvolde is running with N configuration warnings"; "" for a file that loads
// without warnings.
std::string config_notice_title(const config_check::ConfigDiagnosis& diagnosis);

// "1 warning", "2 warnings".
std::string warnings_text(std::size_t count);

}  // namespace bv::launcher

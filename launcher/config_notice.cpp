/*
 * Turns a configuration diagnosis into short texts for the terminal, the log and a notification.
 * The notice line and the title both test loads() first and the warnings second, so a load error
 * hides any warnings and both are empty for the same files. The refusal line takes its error from
 * one_line_error, which picks one line by the shape of the text.
 */
#include "launcher/config_notice.hpp"

#include <sstream>
#include <string_view>
#include <vector>

namespace bv::launcher {

std::string one_line_error(const config_check::ConfigDiagnosis& diagnosis) {
  std::vector<std::string> lines;
  std::istringstream text(diagnosis.error);
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  // An empty or single-line error is returned unchanged; past this point lines.front() exists.
  if (lines.size() <= 1) return diagnosis.error;
  // A syntax error: the compiler-form line, then the excerpt of the file.
  if (lines.front().find(": error: ") != std::string::npos) return lines.front();
  // A validation failure: a heading, one "  - problem" line each, then "note: " lines.
  std::vector<std::string> problems;
  constexpr std::string_view ITEM = "  - ";
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (line.starts_with(ITEM)) problems.emplace_back(line.substr(ITEM.size()));
  }
  // Several lines but no item among them: the first line stands for the whole error.
  if (problems.empty()) return lines.front();
  std::string line = diagnosis.path + ": error: " + problems.front();
  // The count leaves out the problem already shown: three problems give the first and "(+2 more)".
  if (problems.size() > 1) line += " (+" + std::to_string(problems.size() - 1) + " more)";
  return line;
}

// Only 1 takes the singular, so a count of 0 reads "0 warnings".
std::string warnings_text(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " warning" : " warnings");
}

std::string config_notice_line(const config_check::ConfigDiagnosis& diagnosis) {
  constexpr const char* CHECK = "; run brackenvolde-config check";
  if (!diagnosis.loads()) {
    return "⚠️ The server refuses every alert until the file is fixed: " + one_line_error(diagnosis) + CHECK;
  }
  if (diagnosis.warnings.empty()) return "";
  // The first warning itself: a count alone hides an account that trades by mistake.
  std::string line = "⚠️ " + diagnosis.path + ": warning: " + diagnosis.warnings.front();
  if (diagnosis.warnings.size() > 1) line += " (+" + std::to_string(diagnosis.warnings.size() - 1) + " more)";
  return line + CHECK;
}

std::string config_notice_title(const config_check::ConfigDiagnosis& diagnosis) {
  if (!diagnosis.loads()) return "Brackenvolde is running but refuses every alert";
  if (diagnosis.warnings.empty()) return "";
  return "Brackenvolde is running with " + std::to_string(diagnosis.warnings.size()) + " configuration " +
         (diagnosis.warnings.size() == 1 ? "warning" : "warnings");
}

}  // namespace bv::launcher

#include "launcher/config_notice.hpp"

#include <sstream>
#include <string_view>
#include <vector>

namespace bv::launcher {

std::string one_line_error(const config_tool::ConfigDiagnosis& diagnosis) {
  std::vector<std::string> lines;
  std::istringstream text(diagnosis.error);
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  if (lines.size() <= 1) return diagnosis.error;
  // A validation failure: a heading, then one "  - problem" line each.
  std::vector<std::string> problems;
  constexpr std::string_view ITEM = "  - ";
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    problems.emplace_back(line.starts_with(ITEM) ? line.substr(ITEM.size()) : line);
  }
  if (problems.empty()) return lines.front();
  std::string line = diagnosis.path + ": error: " + problems.front();
  if (problems.size() > 1) line += " (+" + std::to_string(problems.size() - 1) + " more)";
  return line;
}

std::string warnings_text(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " warning" : " warnings");
}

std::string config_notice_line(const config_tool::ConfigDiagnosis& diagnosis) {
  constexpr const char* CHECK = "run brackenvolde-config check";
  if (!diagnosis.loads()) {
    return "⚠️ " + one_line_error(diagnosis) + " — alerts will be refused until the file is fixed; " +
           CHECK;
  }
  if (diagnosis.warnings.empty()) return "";
  return "⚠️ " + diagnosis.path + " loads with " + warnings_text(diagnosis.warnings.size()) + "; " + CHECK;
}

}  // namespace bv::launcher

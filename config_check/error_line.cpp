#include "config_check/error_line.hpp"

#include "common/error_words.hpp"

namespace bv::config_tool {

std::string file_error(const std::string& path, const std::string& message) {
  return path + ": error: " + message;
}

std::string parse_error_line(const std::string& path, std::string_view text,
                             const JsonValue::parse_error& error) {
  const SyntaxProblem problem = syntax_problem(text, error, "file");
  if (!problem.at) return file_error(path, problem.words);
  return path + ":" + std::to_string(problem.at->line) + ":" + std::to_string(problem.at->column) +
         ": error: " + problem.words;
}

}  // namespace bv::config_tool

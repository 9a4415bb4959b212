// config_check/error_line.hpp — the configuration tool's error lines, which the launcher and
// the server show as well. A problem with a file is written as a compiler writes one,
// "PATH:LINE:COLUMN: error: MESSAGE" or "PATH: error: MESSAGE", in the plain words of
// common/error_words.hpp. Pure functions; safe from any thread.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include <brackenvolde/json_value.hpp>

namespace bv::config_tool {

// A failure the tool has already put into words: what() is the whole line to print.
class ToolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "PATH: error: MESSAGE".
std::string file_error(const std::string& path, const std::string& message);

// "PATH:LINE:COLUMN: error: MESSAGE" for a syntax error in text, which was read from path.
std::string parse_error_line(const std::string& path, std::string_view text,
                             const JsonValue::parse_error& error);

}  // namespace bv::config_tool

// config_check/error_line.hpp — the configuration tool's error lines, which the launcher and
// the server show as well. A problem with a file is written as a compiler writes one,
// "PATH:LINE:COLUMN: error: MESSAGE" or "PATH: error: MESSAGE", in the plain words of
// common/error_words.hpp. Pure functions; safe from any thread.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "common/error_words.hpp"
#include <brackenvolde/json_value.hpp>

namespace bv::config_check {

// A failure the tool has already put into words: what() is the whole line to print.
class ToolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "PATH: error: MESSAGE".
std::string file_error(const std::string& path, const std::string& message);

// "PATH:LINE:COLUMN: error: MESSAGE" for a syntax error in text, which was read from path,
// followed by the excerpt below when the line holds anything but blanks.
std::string parse_error_line(const std::string& path, std::string_view text,
                             const JsonValue::parse_error& error);

// The line of text at `at`, and a caret under its column, as compilers show them:
//     "    2 |   \"server\": {\"port\": 1,}\n      |                       ^"
// without a final line break. Tabs are kept so that the caret lines up, other control
// characters show as spaces, and a line longer than a screen is cut around the column
// ("..."). "" when the line is blank.
std::string source_excerpt(std::string_view text, TextPosition at);

}  // namespace bv::config_check

// tools/config/error_text.hpp — the tool's error lines. A problem with a file is written as
// a compiler writes one, "PATH:LINE:COLUMN: error: MESSAGE" or "PATH: error: MESSAGE", in
// plain words rather than the texts of the library's exceptions (which stay as they are
// for the library's other callers). The server stand-in words a refused alert body with
// them too. Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/json_value.hpp"

namespace bv::config_tool {

// A failure the tool has already put into words: what() is the whole line to print.
class ToolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "PATH: error: MESSAGE".
std::string file_error(const std::string& path, const std::string& message);

// Line and column, both counted from 1, of the byte at offset (columns count bytes). An
// offset at or past the end names the position just after the last byte.
struct TextPosition {
  std::size_t line = 1;
  std::size_t column = 1;
};
TextPosition position_at(std::string_view text, std::size_t offset);

// A syntax error in text: where the reader stopped (none when it names no byte) and why, in
// plain words ("trailing comma before '}'"). noun names the text where the words need it:
// "the file is empty", "expected the end of the body".
struct SyntaxProblem {
  std::optional<TextPosition> at;
  std::string words;
};
SyntaxProblem syntax_problem(std::string_view text, const JsonValue::parse_error& error,
                             std::string_view noun);

// "PATH:LINE:COLUMN: error: MESSAGE" for a syntax error in text, which was read from path.
std::string parse_error_line(const std::string& path, std::string_view text,
                             const JsonValue::parse_error& error);

// A failure's reason without the reader's decoration: a refused file's detail ("not a
// regular file"), a system error's cause ("no such file", "permission denied", "is a
// directory"), nlohmann's messages without their "[json.exception...]" id, and any other
// message as it is.
std::string plain_words(const std::exception& error);

}  // namespace bv::config_tool

// common/error_words.hpp — a failure to read a file or a JSON text in plain words rather
// than the texts of the reader's exceptions (which stay as they are for the libraries'
// callers): where a syntax error is and why, and a failure's reason without decoration.
// One wording for the configuration tool, the alert tool and the server's refused bodies.
// Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include <brackenvolde/json_value.hpp>

namespace bv {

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

// A failure's reason without the reader's decoration: a refused file's detail ("not a
// regular file"), a system error's cause ("no such file", "permission denied", "is a
// directory"), nlohmann's messages without their "[json.exception...]" id, and any other
// message as it is.
std::string plain_words(const std::exception& error);

}  // namespace bv

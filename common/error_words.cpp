#include "common/error_words.hpp"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "common/file_text.hpp"

namespace bv {
namespace {

// nlohmann's messages open with an id such as "[json.exception.parse_error.101] ".
std::string_view without_exception_id(std::string_view message) {
  if (message.starts_with("[json.exception.")) {
    if (const std::size_t end = message.find("] "); end != std::string_view::npos) {
      message.remove_prefix(end + 2);
    }
  }
  return message;
}

std::string_view after(std::string_view text, std::string_view marker) {
  const std::size_t at = text.find(marker);
  return at == std::string_view::npos ? text : text.substr(at + marker.size());
}

// The reader's token names, as a person would say them.
std::string token_words(std::string_view token, std::string_view context, std::string_view noun) {
  if (token == "string literal") return context == "object key" ? "a key in double quotes" : "a string";
  if (token == "number literal") return "a number";
  if (token == "true literal") return "true";
  if (token == "false literal") return "false";
  if (token == "null literal") return "null";
  if (token == "end of input") return "the end of the " + std::string(noun);
  if (token == "'[', '{', or a literal") return "a value";
  return std::string(token);
}

char last_significant_byte_before(std::string_view text, std::size_t offset) {
  for (std::size_t i = std::min(offset, text.size()); i > 0; --i) {
    if (!std::isspace(static_cast<unsigned char>(text[i - 1]))) return text[i - 1];
  }
  return '\0';
}

// The run of letters and digits around offset, or the one byte there: what a person would
// call the word the reader stumbled on.
std::string word_at(std::string_view text, std::size_t offset) {
  const auto in_word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  offset = std::min(offset, text.size());
  std::size_t begin = offset;
  while (begin > 0 && in_word(text[begin - 1])) --begin;
  std::size_t end = offset;
  while (end < text.size() && in_word(text[end])) ++end;
  if (begin == end && end < text.size()) ++end;
  return std::string(text.substr(begin, end - begin));
}

bool only_space(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
}

// "syntax error while parsing object key - unexpected '}'; expected string literal" and
// the like, reworded; offset is where the reader stopped, noun what the text is ("file").
std::string syntax_words(std::string_view message, std::string_view text, std::size_t offset,
                         std::string_view noun) {
  std::string_view context;
  std::string_view detail = message;
  if (message.starts_with("syntax error while parsing ")) {
    const std::string_view rest = after(message, "syntax error while parsing ");
    const std::size_t dash = rest.find(" - ");
    if (dash != std::string_view::npos) {
      context = rest.substr(0, dash);
      detail = rest.substr(dash + 3);
    }
  } else if (message.starts_with("syntax error - ")) {
    detail = after(message, "syntax error - ");
  }
  std::string_view expected;
  if (const std::size_t at = detail.find("; expected "); at != std::string_view::npos) {
    expected = detail.substr(at + 11);
    detail = detail.substr(0, at);
  }
  const std::string wanted = expected.empty() ? "" : "; expected " + token_words(expected, context, noun);

  if (detail.starts_with("unexpected ")) {
    const std::string_view token = detail.substr(11);
    if ((token == "'}'" || token == "']'") && last_significant_byte_before(text, offset) == ',') {
      return "trailing comma before " + std::string(token);
    }
    if (token == "end of input") {
      return "the " + std::string(noun) + (only_space(text) ? " is empty" : " ends too early") + wanted;
    }
    if (expected.empty()) return std::string(detail);
    return "expected " + token_words(expected, context, noun) + " but found " +
           token_words(token, context, noun);
  }
  // The lexer's own complaint: "invalid literal; last read: '...'" and the like. What it
  // read may reach back over earlier tokens, so the word is taken from the text instead.
  const std::string_view complaint = detail.substr(0, detail.find("; last read: '"));
  if (complaint == "invalid literal") {
    const std::string word = word_at(text, offset);
    std::string lower = word;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "true" || lower == "false" || lower == "null") {
      return "unexpected '" + word + "'; write true, false and null in lower case";
    }
    return "unexpected '" + word + "'; text values need double quotes";
  }
  return std::string(complaint) + wanted;
}

std::string cause(const std::error_code& code) {
  if (code == std::errc::no_such_file_or_directory) return "no such file";
  std::string text = code.message();
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

}  // namespace

TextPosition position_at(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  const std::string_view before = text.substr(0, offset);
  TextPosition position;
  position.line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t line_start = before.rfind('\n');
  position.column = offset - (line_start == std::string_view::npos ? 0 : line_start + 1) + 1;
  return position;
}

SyntaxProblem syntax_problem(std::string_view text, const JsonValue::parse_error& error,
                             std::string_view noun) {
  // The message repeats the position after the id: "parse error at line 2, column 24: ".
  std::string_view message = without_exception_id(error.what());
  if (message.starts_with("parse error")) message = after(message, ": ");
  if (error.byte == 0) return {std::nullopt, syntax_words(message, text, text.size(), noun)};
  // byte counts the bytes read, the offending one included.
  const std::size_t offset = error.byte - 1;
  return {position_at(text, offset), syntax_words(message, text, offset, noun)};
}

std::string plain_words(const std::exception& error) {
  if (const auto* refused = dynamic_cast<const RefusedFileError*>(&error)) return refused->detail();
  // std::filesystem::filesystem_error is one of these too.
  if (const auto* system = dynamic_cast<const std::system_error*>(&error)) return cause(system->code());
  return std::string(without_exception_id(error.what()));
}

}  // namespace bv

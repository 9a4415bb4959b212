/*
 * Formats a file problem as one line and, for a syntax error, adds the source line with a caret.
 * parse_error_line gets the words and position from syntax_problem and hands the same position and
 * text to source_excerpt, so the numbers and the caret point at one place. Lines and columns count
 * from 1, and a column counts bytes.
 */
#include "config_check/error_line.hpp"

#include <algorithm>

#include "common/error_words.hpp"

namespace bv::config_check {

std::string file_error(const std::string& path, const std::string& message) {
  return path + ": error: " + message;
}

namespace {

constexpr std::size_t EXCERPT_WIDTH = 100;  // bytes of a long line shown
constexpr std::size_t BEFORE_COLUMN = 60;   // of them, at most this many before the column

// In UTF-8 the later bytes of a character look like 10xxxxxx. Cutting in front of one would split
// the character.
bool continues_character(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string source_excerpt(std::string_view text, TextPosition at) {
  std::size_t begin = 0;
  for (std::size_t line = 1; line < at.line; ++line) {
    const std::size_t next = text.find('\n', begin);
    if (next == std::string_view::npos) return "";
    begin = next + 1;
  }
  // On the last line find gives npos, and npos - begin is still large enough for substr to take
  // all that remains.
  std::string_view line = text.substr(begin, text.find('\n', begin) - begin);
  // With CRLF line ends the CR would otherwise show as a trailing space.
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (line.find_first_not_of(" \t\r") == std::string_view::npos) return "";

  // The byte the column names; one past the end when the line ended too early.
  std::size_t column = std::min(at.column - 1, line.size());
  std::string lead;
  std::string tail;
  if (line.size() > EXCERPT_WIDTH) {
    // For a 300-byte ASCII line with column at 200, from is 140 and to is 240; both ends get "..."
    // and column becomes 60, so the caret stands after 63 blanks. The loops around the cuts move
    // them outwards to whole characters, so the excerpt can be a few bytes longer than
    // EXCERPT_WIDTH.
    std::size_t from = column > BEFORE_COLUMN ? column - BEFORE_COLUMN : 0;
    while (from > 0 && from < line.size() && continues_character(line[from])) --from;
    std::size_t to = std::min(line.size(), from + EXCERPT_WIDTH);
    while (to < line.size() && continues_character(line[to])) ++to;
    if (from > 0) lead = "...";
    if (to < line.size()) tail = "...";
    line = line.substr(from, to - from);
    column -= from;
  }

  std::string shown = lead;
  std::string under(lead.size(), ' ');
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    const bool control = static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    shown += control && c != '\t' ? ' ' : c;
    // One column a character: only its first byte moves the caret.
    if (i < column && !continues_character(c)) under += c == '\t' ? '\t' : ' ';
  }
  shown += tail;
  const std::string number = std::to_string(at.line);
  const std::string gutter = number.size() < 5 ? std::string(5 - number.size(), ' ') : "";
  return gutter + number + " | " + shown + "\n" + std::string(gutter.size() + number.size(), ' ') + " | " + under + "^";
}

std::string parse_error_line(const std::string& path, std::string_view text,
                             const JsonValue::parse_error& error) {
  const SyntaxProblem problem = syntax_problem(text, error, "file");
  // Without a position there is no line to show, so the short form is used.
  if (!problem.at) return file_error(path, problem.words);
  std::string line = path + ":" + std::to_string(problem.at->line) + ":" + std::to_string(problem.at->column) +
                     ": error: " + problem.words;
  const std::string excerpt = source_excerpt(text, *problem.at);
  return excerpt.empty() ? line : line + "\n" + excerpt;
}

}  // namespace bv::config_check

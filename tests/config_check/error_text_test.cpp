/*
 * Covers the steps that turn a failure into text for the user: an offset becomes a line and
 * column, a parse error becomes a headline, a position becomes an excerpt with a caret, and
 * exceptions of several types become short phrases. The headline cases run the real reader, so
 * they depend on where parse_json stops as well as on the wording of parse_error_line. The excerpt
 * cases get their positions by hand, which lets them place a caret without provoking a parse error
 * first.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "common/error_words.hpp"
#include "common/file_text.hpp"
#include "common/json_depth.hpp"
#include "common/json_reader.hpp"
#include <brackenvolde/config_loader.hpp>
#include "config_check/error_line.hpp"

namespace bv::config_check {
namespace {

TEST(PositionAt, CountsLinesAndColumnsFromOne) {
  struct Case { const char* text; std::size_t offset; std::size_t line; std::size_t column; };
  const Case cases[] = {
      {"", 0, 1, 1},       {"abc", 0, 1, 1},    {"abc", 2, 1, 3},     {"abc", 3, 1, 4},  {"abc", 99, 1, 4},
      {"a\nbc", 1, 1, 2},  {"a\nbc", 2, 2, 1},  {"a\nbc", 3, 2, 2},   {"a\n\n", 3, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " @" + std::to_string(c.offset));
    const TextPosition at = position_at(c.text, c.offset);
    EXPECT_EQ(at.line, c.line);
    EXPECT_EQ(at.column, c.column);
  }
}

// The line the tool prints for a file holding text that does not parse (the excerpt that
// follows it is SourceExcerpt's).
std::string parse_failure(const std::string& text) {
  try {
    parse_json(text);
  } catch (const JsonValue::parse_error& error) {
    const std::string lines = parse_error_line("cfg.json", text, error);
    // When the headline has no excerpt after it there may be no newline; find then gives npos and
    // substr keeps the whole text.
    return lines.substr(0, lines.find('\n'));
  }
  // Text that parses gives a word no case expects, so a reader that became too lenient fails the
  // comparison.
  return "parsed";
}

TEST(ParseErrorLine, CompilerFormInPlainWords) {
  struct Case { std::string text; const char* want; };
  // The column is where the reader gave up, which need not be where the word starts: tru begins at
  // column 7 but is reported at 10, where '}' stands in place of the e, while True already fails
  // at its first letter, column 7. Text that ends too early is reported one past its last
  // character: seven characters give column 8. The NUL case passes its length of 9, because a
  // plain literal would be cut at the NUL.
  const Case cases[] = {
      {"{\n  \"server\": {\"port\": 1,}\n}", "cfg.json:2:24: error: trailing comma before '}'"},
      {"[1, 2,\n]", "cfg.json:2:1: error: trailing comma before ']'"},
      {"", "cfg.json:1:1: error: the file is empty; expected a value"},
      {"  \n", "cfg.json:2:1: error: the file is empty; expected a value"},
      {"{\"a\": 1", "cfg.json:1:8: error: the file ends too early; expected '}'"},
      {"{\"a\" 1}", "cfg.json:1:6: error: expected ':' but found a number"},
      {"{a: 1}", "cfg.json:1:2: error: unexpected 'a'; text values need double quotes"},
      {"{\"enabled\": yes}", "cfg.json:1:13: error: unexpected 'yes'; text values need double quotes"},
      {"{\"a\": 1} x", "cfg.json:1:10: error: unexpected 'x'; text values need double quotes"},
      {"{\"a\": 1}}", "cfg.json:1:9: error: expected the end of the file but found '}'"},
      {"{1: 2}", "cfg.json:1:2: error: expected a key in double quotes but found a number"},
      {"{\"a\": tru}", "cfg.json:1:10: error: unexpected 'tru'; text values need double quotes"},
      {"{\"a\": True}", "cfg.json:1:7: error: unexpected 'True'; write true, false and null in lower case"},
      {"{\"a\": \"b\" \"c\"}", "cfg.json:1:13: error: expected '}' but found a string"},
      {std::string("{\"a\": 1}\0", 9), "cfg.json:1:9: error: unexpected NUL byte"},
      {"{\"a\": \"b\nc\"}", "cfg.json:1:9: error: invalid string: control character U+000A (LF) must be escaped to \\u000A or \\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_failure(c.text), c.want);
  }
}

// A syntax error's line and a caret under its column, as compilers show them.
TEST(SourceExcerpt, ShowsTheLineWithACaretUnderTheColumn) {
  // The prefix takes 7 columns and the x's fill 8 to 157, so column 159 is the space after the
  // closing quote. The expected cut starts at column 99, which substr(98) gives; 159 - 99 = 60
  // characters then stand before the caret, after three spaces that make up for the dots.
  const std::string long_line = "{\"a\": \"" + std::string(150, 'x') + "\" \"b\": 1}";
  struct Case { const char* name; std::string text; TextPosition at; std::string want; };
  // Positions count bytes but the caret counts characters: é takes two bytes, so x is at column 8
  // and yet has six spaces before its caret, not seven. Tabs are repeated in the caret line, so
  // the two lines stay aligned at any tab width. Line numbers are padded to five places, which
  // 10000 just fills.
  const Case cases[] = {
      {"first line", "{\"a\": 1,}", {1, 9}, "    1 | {\"a\": 1,}\n      |         ^"},
      {"second line", "{\n  \"a\": 1,}\n", {2, 10}, "    2 |   \"a\": 1,}\n      |          ^"},
      {"past the end of the line", "{\"a\": 1", {1, 8}, "    1 | {\"a\": 1\n      |        ^"},
      {"tabs kept", "{\n\t\"a\": x}", {2, 7}, "    2 | \t\"a\": x}\n      | \t     ^"},
      {"a character of two bytes is one column", "{\"\u00e9\": x}", {1, 8}, "    1 | {\"\u00e9\": x}\n      |       ^"},
      {"control characters shown as spaces", std::string("{\"a\": 1}\0", 9), {1, 9}, "    1 | {\"a\": 1} \n      |         ^"},
      {"carriage return dropped", "{\"a\" 1}\r\n", {1, 6}, "    1 | {\"a\" 1}\n      |      ^"},
      {"blank line", "  \n", {2, 1}, ""},
      {"empty text", "", {1, 1}, ""},
      {"line 10000", std::string(9999, '\n') + "x", {10000, 1}, "10000 | x\n      | ^"},
      {"long line cut around the column", long_line, {1, 159},
       "    1 | ..." + long_line.substr(98) + "\n      |    " + std::string(60, ' ') + "^"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(source_excerpt(c.text, c.at), c.want);
  }
}

TEST(PlainWords, DropsTheReadersDecoration) {
  // The exception comes from the reader itself, so the case tests the message with the decoration
  // parse_json really gives it. The lambda returns a copy, which outlives the catch block.
  const JsonValue::out_of_range overflow = [] {
    try {
      parse_json("1e400");
    } catch (const JsonValue::out_of_range& error) {
      return error;
    }
    throw std::logic_error("1e400 parsed");
  }();
  // The reference keeps the exception's dynamic type; a copy into std::exception would slice off
  // the type and its message. The objects it refers to are locals of this test and outlive the
  // table.
  struct Case { const std::exception& error; const char* want; };
  const RefusedFileError fifo("f", RefusedFileError::Reason::not_regular_file, 16);
  const RefusedFileError big("f", RefusedFileError::Reason::too_large, std::size_t{16} << 20);
  // The text "cannot read f" becomes part of what(), and the expected phrase has to come back
  // without it.
  const std::system_error missing(ENOENT, std::generic_category(), "cannot read f");
  const std::system_error denied(EACCES, std::generic_category(), "cannot read f");
  const std::system_error folder(EISDIR, std::generic_category(), "cannot read f");
  const std::filesystem::filesystem_error no_space("cannot write", std::make_error_code(std::errc::no_space_on_device));
  const config_loader::ConfigTypeError type("server.port must be a number, got string");
  const JsonDepthError deep;
  const Case cases[] = {
      {fifo, "not a regular file"},
      {big, "larger than 16 MiB"},
      {missing, "no such file"},
      {denied, "permission denied"},
      {folder, "is a directory"},
      {no_space, "no space left on device"},
      {type, "server.port must be a number, got string"},
      {deep, "JSON nested deeper than 1000 levels"},
      {overflow, "number overflow parsing '1e400'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(plain_words(c.error), c.want);
  }
}

}  // namespace
}  // namespace bv::config_check

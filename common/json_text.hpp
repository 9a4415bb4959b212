// common/json_text.hpp — the one writer of JSON text in the project: the configuration
// file's form (two-space indent, ASCII only, doubles as value_text writes them) and
// compact variants for records sent over the wire. Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <brackenvolde/json_value.hpp>

namespace bv {

enum class JsonStyle {
  indented,  // the file form: one key or element a line, "[]" and "{}" when empty
  spaced,    // one line, ", " and ": " between items ({"a": 1, "b": [2, 3]})
  compact,   // one line, no spaces ({"a":1,"b":[2,3]})
};

// Characters outside ASCII become \uXXXX (lower-case hex, surrogate pairs beyond the
// basic plane); a byte that is not valid UTF-8 is written as \ufffd. No trailing
// newline. Throws JsonDepthError for values nested deeper than MAX_JSON_DEPTH.
std::string to_json_text(const JsonValue& value, JsonStyle style = JsonStyle::indented);

// Appends to out instead of returning a new string (for hot loops that reuse a buffer).
// depth is how deep the value sits in a larger document being written piece by piece,
// so that the depth bound applies as if the whole document were written at once.
void append_json_text(std::string& out, const JsonValue& value, JsonStyle style,
                      std::size_t depth = 0);

// One string, quoted and escaped as above.
void append_json_string(std::string& out, std::string_view text);

}  // namespace bv

// common/json_reader.hpp — the one reader of JSON text from outside: files, request bodies,
// lines of a stream. Objects are built in time linear in their key count, nesting is
// refused while parsing (memory stays proportional to the allowed depth), and a NUL byte
// is a syntax error rather than the end of the text. Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <string_view>

#include "common/json_depth.hpp"
#include <brackenvolde/json_value.hpp>

namespace bv {

// An alert payload, whether a request body, a file or one line of a stream, is at most
// this many bytes.
inline constexpr std::size_t MAX_PAYLOAD_BYTES = std::size_t{1} << 20;

// The same tree nlohmann's parser builds (a duplicate key keeps its first position and
// its last value; positive integers are unsigned). Throws nlohmann::json::parse_error
// with line and column (a NUL byte anywhere included), nlohmann::json::out_of_range for
// a number beyond the range of a double (such as 1e400), and JsonDepthError as soon as
// nesting passes MAX_JSON_DEPTH.
JsonValue parse_json(std::string_view text);

}  // namespace bv

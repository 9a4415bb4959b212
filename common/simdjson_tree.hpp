// common/simdjson_tree.hpp — parse_json's fast first reading, with simdjson. It answers only
// when its tree is certain to be the one nlohmann's parser builds; anything else (every error
// among them, so that messages stay nlohmann's) is left to the full reader. Not installed.
// Safe from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include <brackenvolde/json_value.hpp>

namespace bv {

// The largest text any caller reads (a configuration file). Larger texts, which only a
// library user could pass, go straight to the full reader: simdjson's buffers for a text
// run to about fifteen times its size.
inline constexpr std::size_t SIMDJSON_TREE_MAX_BYTES = std::size_t{16} << 20;

// The tree for text, or nullopt when text is larger than SIMDJSON_TREE_MAX_BYTES, is not
// JSON that simdjson reads, nests deeper than a few dozen levels, or holds "-0" where an integer
// zero was read (nlohmann reads "-0" as a signed integer, "0" as an unsigned one).
std::optional<JsonValue> read_tree_with_simdjson(std::string_view text);

}  // namespace bv

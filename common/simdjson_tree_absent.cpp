// Built in place of simdjson_tree.cpp where simdjson cannot be linked (Debian's is built
// against libstdc++, so not in a libc++ build): parse_json reads every text with its full
// reader, which builds the same trees.
#include "common/simdjson_tree.hpp"

namespace bv {

std::optional<JsonValue> read_tree_with_simdjson(std::string_view) { return std::nullopt; }

}  // namespace bv

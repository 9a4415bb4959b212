// config_check/key_path.hpp — settings named by their key path, as the validation messages
// name them: "brokers.projectx.accounts", with list elements by index
// ("brokers.projectx.accounts.0.enabled", or "accounts[0]" as the messages write it).
// Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <brackenvolde/json_value.hpp>

namespace bv::config_check {

using KeyPath = std::vector<std::string>;

// "a.b[0].c" -> {"a", "b", "0", "c"}. Throws ToolError for an empty path or segment.
KeyPath parse_key_path(std::string_view text);

// The segments joined with dots.
std::string key_path_text(const KeyPath& path);

// A segment as a list index, or -1 when it is not a plain decimal number.
long long index_of(const std::string& segment);

// The value at path in tree, or nullptr when there is none: keys name object members,
// indexes name array elements.
const JsonValue* find_setting(const JsonValue& tree, const KeyPath& path);

// Of every key path in tree (objects and arrays walked to their leaves), the one with the
// smallest edit distance to wanted; the first in tree order on a tie; "" for an empty tree.
std::string closest_setting(const JsonValue& tree, std::string_view wanted);

}  // namespace bv::config_check

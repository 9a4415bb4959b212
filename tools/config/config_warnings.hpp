// tools/config/config_warnings.hpp — what loads but is probably a mistake in a hand-edited
// configuration file: keys the defaults do not know, and values of another JSON type than
// their default. Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_value.hpp"

namespace bv::config_tool {

// One line per finding, without the "warning: " lead, in file order. file_data is the
// parsed file before merging; anything but an object yields nothing (loading reports it).
// Unknown keys are looked for in every object the defaults have, except the account
// objects, which may carry any keys; integers and doubles count as one type.
std::vector<std::string> config_warnings(const JsonValue& file_data);

// Levenshtein distance: single-character insertions, deletions and substitutions.
std::size_t edit_distance(std::string_view a, std::string_view b);

}  // namespace bv::config_tool

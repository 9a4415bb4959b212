// tools/config/setting_edit.hpp — one setting changed in the user's own file, the way a
// person would change it by hand: only at that key path, so a sparse file stays sparse and
// keeps its key order and its unknown keys. Pure functions; safe from any thread.
#pragma once

#include <string_view>

#include <brackenvolde/json_value.hpp>
#include "config_check/key_path.hpp"

namespace bv::config_tool {

// VALUE as typed on the command line: JSON when it parses as JSON (5555, true, "5555",
// ["UP"]), else the text itself as a string (localhost, no).
JsonValue value_from_argument(std::string_view text);

// file_data (an object) with value at path. Sections the file leaves out are added as
// objects holding just the path; a list the file leaves out starts as the default list,
// as lists replace rather than merge. List elements are named by index, and the index
// one past the end appends.
//
// Unless force, a ToolError refuses: a key the defaults do not have in an object they
// describe (with the closest known key), a key of an account that looks like a misspelt
// role key, and a value of another type than the default's (integers and doubles are
// one type; a default of null takes anything; an account's enabled, leader and follower
// take booleans). Refused whatever force says: an index past the end of a list, a
// segment that is not an index inside a list, and a path through a plain value.
JsonValue with_setting(const JsonValue& file_data, const config_check::KeyPath& path, const JsonValue& value,
                       bool force);

}  // namespace bv::config_tool

// tools/config/setting_edit.hpp — one setting changed or removed in the user's own file, the
// way a person would do it by hand: only at that key path, so a sparse file stays sparse and
// keeps its key order and its unknown keys. Pure functions; safe from any thread.
#pragma once

#include <cstddef>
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
// take booleans). A value that is an object or a list is checked member by member, as a
// set of each member would be (an account added with "enabled": "false" is refused as
// setting its enabled to "false" is). Refused whatever force says: an index past the end
// of a list, a segment that is not an index inside a list, and a path through a plain value.
JsonValue with_setting(const JsonValue& file_data, const KeyPath& path, const JsonValue& value, bool force);

// file_data (an object) without the key at path, so that the bot reads its default again,
// and without the sections that held only that key. Any key the file has may go, unknown
// ones included. A ToolError refuses a path the file does not have (naming a key of the
// file within two edits, or the default the bot reads), and a list element: those go with
// without_element.
JsonValue without_setting(const JsonValue& file_data, const KeyPath& path);

// file_data with the element at index taken out of the list at path: the file's list, or
// the default list when the file has none (what is left of it then goes into the file).
// A ToolError refuses a path that holds no list and an index past the list's end.
JsonValue without_element(const JsonValue& file_data, const KeyPath& path, std::size_t index);

}  // namespace bv::config_tool

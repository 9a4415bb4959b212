// tools/config/config_schema.hpp — a JSON Schema (draft 2020-12) of config.json for editors,
// made from DEFAULTS, the checks of _validate_config and the descriptions table, and the
// list of key paths the defaults know. Pure functions; safe from any thread.
#pragma once

#include <string>
#include <vector>

#include <brackenvolde/json_value.hpp>

namespace bv::config_tool {

// Every section and key of DEFAULTS in file order, with its default and description.
// It refuses exactly what load_config refuses for a type or a range where a schema can
// say so: sections the loader reads that are not objects, checked values that are not
// numbers (booleans count as 0 or 1), the port, end-of-day time and account rules. Keys
// it does not list are allowed, as the loader allows them; it cannot add up the trim
// contracts. Throws std::logic_error when a key has no description.
JsonValue config_schema();

// Every key path of DEFAULTS, sections before their keys, in file order.
std::vector<std::string> default_key_paths();

}  // namespace bv::config_tool

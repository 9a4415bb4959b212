// tools/config/config_schema.hpp — a JSON Schema (draft 2020-12) of config.json for editors,
// made from DEFAULTS, the checks of _validate_config, check's warnings and the descriptions
// table, and the list of key paths the defaults know. Pure functions; safe from any thread.
#pragma once

#include <string>
#include <vector>

#include <brackenvolde/json_value.hpp>

namespace bv::config_tool {

// Every section and key of DEFAULTS in file order, with its default, its description and
// its default's type. A file passes it exactly when `check` finds neither an error nor a
// warning in it: unknown keys are refused on every object the defaults describe (accounts
// may carry keys of their own, but none that looks like a slip of a role key), and so are
// the loader's type and range errors, the account rules and check's warnings. Two things
// it cannot say, which check does: trims that add up to more than the contracts, and two
// accounts with the same id. Throws std::logic_error when a key has no description.
JsonValue config_schema();

// Every key path of DEFAULTS, sections before their keys, in file order.
std::vector<std::string> default_key_paths();

}  // namespace bv::config_tool

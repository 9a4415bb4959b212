// tools/config/settings_diff.hpp — the settings of a loaded configuration that differ from
// the defaults, one line each: the snippet a trader pastes when asking for help (the
// configuration holds no secrets; credentials live in files of their own). Pure function;
// safe from any thread.
#pragma once

#include <string>
#include <vector>

#include <brackenvolde/json_value.hpp>

namespace bv::config_tool {

// "key.path: value (default: value)", values in one-line JSON (strings keep their quotes),
// in the order of loaded, for every
// setting of loaded that differs from defaults (both as loaded: paths expanded). Objects
// are compared key by key; arrays (the accounts among them) and other values as a whole.
// A key the defaults do not have is shown with its whole value and "(unknown key)".
std::vector<std::string> settings_diff(const JsonValue& loaded, const JsonValue& defaults);

}  // namespace bv::config_tool

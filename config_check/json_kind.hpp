// config_check/json_kind.hpp — how the configuration tool's messages name a JSON value:
// its kind, its kind with the value, and what the truth rule makes of it. Pure functions;
// safe from any thread.
#pragma once

#include <string>

#include <brackenvolde/json_value.hpp>

namespace bv::config_check {

// "null", "a boolean", "a number" (integers and doubles alike), "a string", "an array",
// "an object".
const char* kind_name(const JsonValue& value);

// The kind, with the value in JSON for scalars: "a string (\"false\")", "a number (5555)",
// "an array", "null".
std::string described(const JsonValue& value);

// What the truth rule makes of a value, in words: "a non-empty string counts as on",
// "zero counts as off", "null counts as off", ...
std::string truth_note(const JsonValue& value);

// text in JSON quotes, as keys are shown in messages: "\"port \"".
std::string in_quotes(const std::string& text);

}  // namespace bv::config_check

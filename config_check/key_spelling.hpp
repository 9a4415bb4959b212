// config_check/key_spelling.hpp — keys as a person misspells them in a hand-edited file, for
// the "did you mean" suggestions of the warnings, the account lint and the tool's verbs.
// Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include <brackenvolde/json_value.hpp>

namespace bv::config_check {

// The key without surrounding spaces, in lower case: the common slips in a hand-edited
// file.
std::string normalized_key(std::string_view key);

// Of known's keys, the one closest to key compared without surrounding spaces and case;
// "" when known has none.
std::string closest_key(const std::string& key, const JsonValue& known);

}  // namespace bv::config_check

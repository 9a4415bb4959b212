// common/json_depth.hpp — a bound on nesting, so that recursive copies, merges and
// writers never exhaust the stack on hostile input. Pure functions; safe from any thread.
#pragma once

#include <cstddef>

#include <brackenvolde/input_limits.hpp>
#include <brackenvolde/json_value.hpp>

namespace bv {

// Nesting depth without recursion: a scalar is 0, [] and {} are 1, [[1]] is 2.
std::size_t json_depth(const JsonValue& value);

// Throws JsonDepthError when value is nested deeper than MAX_JSON_DEPTH.
void check_json_depth(const JsonValue& value);

}  // namespace bv

// config/loader_steps.hpp — in-place forms of the loader's steps, for load_config, which
// owns its tree and need not copy it at every step. Private to the library.
#pragma once

#include <string>

#include <brackenvolde/json_value.hpp>

namespace bv::config_loader::detail {

// base with override merged in (both objects), taking override's values instead of
// copying them, and base's only where override has none. Callers bound the depths.
JsonValue merged_over(const JsonValue& base, JsonValue&& override);

// Every path string in data is home-expanded where it stands. Callers bound the depth.
void expand_paths_in_place(JsonValue& data);

// "server must be an object, got string": the one wording of every ConfigTypeError.
std::string type_mismatch(const std::string& where, const char* expected, const JsonValue& got);

}  // namespace bv::config_loader::detail

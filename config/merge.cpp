// Merging the user's file over the defaults: objects merge key by key, everything else
// (arrays and null included) replaces, and keys new to the base are appended.
#include "config/config_internal.hpp"

#include "common/json_depth.hpp"
#include "config/config_loader.hpp"
#include "config/loader_steps.hpp"

namespace bv::config_loader {

namespace detail {

void merge_into(JsonValue& target, const JsonValue& override) {
  for (const auto& [key, value] : override.items()) {
    const auto found = target.find(key);
    if (found != target.end() && found->is_object() && value.is_object()) {
      merge_into(*found, value);
    } else {
      target[key] = value;
    }
  }
}

}  // namespace detail

JsonValue _deep_merge(const JsonValue& base, const JsonValue& override) {
  // Copying and merging recurse; the bound keeps hostile input off the stack.
  check_json_depth(base);
  check_json_depth(override);
  JsonValue result = base;
  if (!result.is_object() || !override.is_object()) {
    throw ConfigTypeError(detail::type_mismatch(
        "merged configuration", "an object", result.is_object() ? override : result));
  }
  detail::merge_into(result, override);
  return result;
}

}  // namespace bv::config_loader

// Merging the user's file over the defaults: objects merge key by key, everything else
// (arrays and null included) replaces, and keys new to the base are appended.
#include <brackenvolde/config_loader.hpp>

#include "common/json_depth.hpp"
#include "config/loader_steps.hpp"

namespace bv::config_loader {

namespace detail {

JsonValue merged_over(const JsonValue& base, JsonValue&& override) {
  using Entries = JsonValue::object_t::Container;
  Entries& overrides = override.get_ref<JsonValue::object_t&>();
  JsonValue result = JsonValue::object();
  auto& merged = result.get_ref<JsonValue::object_t&>();
  merged.reserve(base.size() + overrides.size());
  // Appended straight to the underlying vector: keys are already unique here, and the
  // ordered map's own insert would search the whole object for each of them.
  std::vector<bool> taken(overrides.size(), false);
  for (const auto& [key, base_value] : base.items()) {
    std::size_t i = 0;
    while (i < overrides.size() && overrides[i].first != key) ++i;
    if (i == overrides.size()) {
      merged.Entries::emplace_back(key, base_value);
      continue;
    }
    taken[i] = true;
    JsonValue& value = overrides[i].second;
    if (base_value.is_object() && value.is_object()) {
      merged.Entries::emplace_back(key, merged_over(base_value, std::move(value)));
    } else {
      merged.Entries::emplace_back(key, std::move(value));
    }
  }
  for (std::size_t i = 0; i < overrides.size(); ++i) {
    if (!taken[i]) merged.Entries::emplace_back(overrides[i].first, std::move(overrides[i].second));
  }
  return result;
}

}  // namespace detail

JsonValue _deep_merge(const JsonValue& base, const JsonValue& override) {
  // Copying and merging recurse; the bound keeps hostile input off the stack.
  check_json_depth(base);
  check_json_depth(override);
  if (!base.is_object() || !override.is_object()) {
    throw ConfigTypeError(detail::type_mismatch(
        "merged configuration", "an object", base.is_object() ? override : base));
  }
  return detail::merged_over(base, JsonValue(override));
}

}  // namespace bv::config_loader

// config/config_internal.hpp — the loader's steps, exposed for tests and tools.
// Pure functions over JSON trees; safe from any thread.
#pragma once

#include <string>
#include <vector>

#include <brackenvolde/json_value.hpp>
#include <brackenvolde/config_loader.hpp>

namespace bv {
namespace [[gnu::visibility("default")]] config_loader {

// A new object: base with override merged in key by key (objects merge, anything else,
// arrays and null included, replaces; new keys are appended).
[[gnu::visibility("default")]] JsonValue _deep_merge(const JsonValue& base, const JsonValue& override);

// A new object with every string under a key ending "_file" or "_path", or containing
// "file" in any case, home-expanded; strings directly inside arrays are left alone.
[[gnu::visibility("default")]] JsonValue _expand_paths(const JsonValue& data);

// Every problem, in check order; empty when valid. Throws ConfigTypeError when a section
// the checks read is not an object or a checked value is not a number.
[[gnu::visibility("default")]] std::vector<std::string> _validate_config(const JsonValue& data, bool skip_account_check = false);

// The ranges _validate_config enforces, inclusive; the configuration tool's JSON Schema
// states the same ones.
struct IntegerRange {
  long long low;
  long long high;
};
inline constexpr IntegerRange PORT_RANGE{1, 65535};
inline constexpr IntegerRange EOD_HOUR_RANGE{0, 23};
inline constexpr IntegerRange EOD_MINUTE_RANGE{0, 59};

namespace detail {

// Forgets the current configuration, as if init_config had never run. For tests only:
// readers holding a snapshot keep it.
[[gnu::visibility("default")]] void reset_current_config();

}  // namespace detail

}  // namespace config_loader
}  // namespace bv

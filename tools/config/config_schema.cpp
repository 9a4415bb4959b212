#include "tools/config/config_schema.hpp"

#include "config/config_internal.hpp"
#include <brackenvolde/config_loader.hpp>
#include "tools/config/setting_descriptions.hpp"

namespace bv::config_tool {
namespace {

namespace cl = config_loader;

const char* const ACCOUNTS = "brokers.projectx.accounts";

// The values is_truthy calls false; JSON Schema compares 0 and 0.0 as equal numbers and
// tells false from 0.
JsonValue falsy() {
  return {{"enum", JsonValue::array({false, nullptr, 0, "", JsonValue::array(), JsonValue::object()})}};
}

JsonValue truthy() { return {{"not", falsy()}}; }

// The ways a value passes a range check: a number in the range, or a boolean whose 0 or 1
// is in it.
JsonValue within(cl::IntegerRange range) {
  JsonValue ways = JsonValue::array();
  ways.push_back({{"type", "number"}, {"minimum", range.low}, {"maximum", range.high}});
  for (const bool flag : {false, true}) {
    const int as_number = flag ? 1 : 0;
    if (range.low <= as_number && as_number <= range.high) ways.push_back({{"const", flag}});
  }
  return ways;
}

// Keywords that apply then_schema to an object whose "enabled" is truthy, reading an
// absent "enabled" as its default, as the checks read the merged configuration.
JsonValue when_enabled(const JsonValue& section_defaults, JsonValue then_schema) {
  const bool on_by_default = is_truthy(section_defaults.at("enabled"));
  JsonValue test = {{"required", JsonValue::array({"enabled"})},
                    {"properties", {{"enabled", on_by_default ? falsy() : truthy()}}}};
  return {{"if", std::move(test)}, {on_by_default ? "else" : "then", std::move(then_schema)}};
}

JsonValue accounts_when_enabled() {
  JsonValue account = {{"type", "object"},
                       {"required", JsonValue::array({"id", "name"})},
                       {"properties", {{"id", truthy()}, {"name", truthy()}}}};
  JsonValue accounts = {{"type", "array"}, {"minItems", 1}, {"items", std::move(account)}};
  return {{"required", JsonValue::array({"accounts"})}, {"properties", {{"accounts", std::move(accounts)}}}};
}

JsonValue tradovate_when_enabled() {
  return {{"required", JsonValue::array({"account_id", "account_spec"})},
          {"properties", {{"account_id", truthy()}, {"account_spec", truthy()}}}};
}

JsonValue eod_time_when_enabled() {
  return {{"properties",
           {{"hour", {{"anyOf", within(cl::EOD_HOUR_RANGE)}}},
            {"minute", {{"anyOf", within(cl::EOD_MINUTE_RANGE)}}}}}};
}

bool is_trim_count(const std::string& path) {
  for (const char* instrument : {"strategy.mes.", "strategy.mnq."}) {
    for (const char* key : {"contracts", "first_trim_contracts", "second_trim_contracts", "runner_contracts"}) {
      if (path == std::string(instrument) + key) return true;
    }
  }
  return false;
}

// What _validate_config and the search-text rule of load_config enforce at path, as
// schema keywords; the loader reads nothing else, so nothing else is constrained.
JsonValue enforced_at(const std::string& path, const JsonValue& defaults) {
  for (const char* section : {"server", "brokers", "contracts", "contracts.mes", "contracts.mnq", "strategy",
                              "strategy.mes", "strategy.mnq"}) {
    if (path == section) return {{"type", "object"}};
  }
  if (path == "brokers.projectx") {
    JsonValue keywords = when_enabled(defaults, accounts_when_enabled());
    keywords["type"] = "object";
    return keywords;
  }
  if (path == "brokers.tradovate") {
    JsonValue keywords = when_enabled(defaults, tradovate_when_enabled());
    keywords["type"] = "object";
    return keywords;
  }
  if (path == "strategy.eod_flatten") {
    JsonValue keywords = when_enabled(defaults, eod_time_when_enabled());
    keywords["type"] = "object";
    return keywords;
  }
  if (path == "server.port") {
    JsonValue ways = within(cl::PORT_RANGE);
    ways.insert(ways.begin(), JsonValue{{"type", "null"}});
    return {{"anyOf", std::move(ways)}};
  }
  if (is_trim_count(path)) return {{"type", JsonValue::array({"number", "boolean"})}};
  return JsonValue::object();
}

// The keys this system reads in an account, with what their absence means.
JsonValue account_schema() {
  const std::string item = std::string(ACCOUNTS) + "[]";
  JsonValue properties = JsonValue::object();
  for (const char* key : {"id", "name", "enabled", "leader", "follower"}) {
    properties[key] = {{"description", description_of(item + "." + key)}};
  }
  properties["enabled"]["default"] = true;
  properties["leader"]["default"] = false;
  properties["follower"]["default"] = false;
  return {{"description", description_of(item)}, {"properties", std::move(properties)}};
}

JsonValue setting_schema(const JsonValue& value, const std::string& path) {
  JsonValue schema = {{"description", description_of(path)}};
  const JsonValue enforced = enforced_at(path, value);
  for (const auto& [keyword, rule] : enforced.items()) schema[keyword] = rule;
  schema["default"] = value;
  if (value.is_object()) {
    JsonValue properties = JsonValue::object();
    for (const auto& [key, member] : value.items()) properties[key] = setting_schema(member, path + "." + key);
    schema["properties"] = std::move(properties);
  }
  if (path == ACCOUNTS) schema["items"] = account_schema();
  return schema;
}

void collect_paths(const JsonValue& value, const std::string& path, std::vector<std::string>& paths) {
  paths.push_back(path);
  if (!value.is_object()) return;
  for (const auto& [key, member] : value.items()) collect_paths(member, path + "." + key, paths);
}

}  // namespace

JsonValue config_schema() {
  JsonValue properties = JsonValue::object();
  properties["$schema"] = {
      {"description", "The schema an editor checks this file against; the bot ignores it"}};
  for (const auto& [key, section] : cl::DEFAULTS.items()) properties[key] = setting_schema(section, key);
  return {{"$schema", "https://json-schema.org/draft/2020-12/schema"},
          {"title", "Brackenvolde configuration"},
          {"description", "config.json: every key may be left out, and then has its default"},
          {"type", "object"},
          {"properties", std::move(properties)}};
}

std::vector<std::string> default_key_paths() {
  std::vector<std::string> paths;
  for (const auto& [key, section] : cl::DEFAULTS.items()) collect_paths(section, key, paths);
  return paths;
}

}  // namespace bv::config_tool

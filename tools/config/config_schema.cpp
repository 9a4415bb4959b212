#include "tools/config/config_schema.hpp"

#include <cctype>
#include <set>
#include <string_view>

#include <brackenvolde/config_loader.hpp>
#include "config_check/account_lint.hpp"
#include "config_check/browser_ports.hpp"
#include "config_check/config_warnings.hpp"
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

// An object whose key is present with exactly this value.
JsonValue has(const char* key, JsonValue value) {
  return {{"required", JsonValue::array({key})}, {"properties", {{key, {{"const", std::move(value)}}}}}};
}

JsonValue all_of(std::initializer_list<JsonValue> schemas) {
  JsonValue list = JsonValue::array();
  for (const JsonValue& schema : schemas) list.push_back(schema);
  return {{"allOf", std::move(list)}};
}

JsonValue is_not(JsonValue schema) { return {{"not", std::move(schema)}}; }

// The JSON type check compares a value's with: its default's. Integers and numbers with
// a fraction part differ here, as whole-number settings are read as such.
JsonValue type_of(const JsonValue& value) {
  switch (value.type()) {
    case JsonValue::value_t::object: return "object";
    case JsonValue::value_t::array: return "array";
    case JsonValue::value_t::string: return "string";
    case JsonValue::value_t::boolean: return "boolean";
    case JsonValue::value_t::number_integer:
    case JsonValue::value_t::number_unsigned: return "integer";
    case JsonValue::value_t::number_float: return "number";
    default: return nullptr;  // a default of null takes any value
  }
}

// Keywords that apply then_schema to an object whose "enabled" is truthy, reading an
// absent "enabled" as its default, as the checks read the merged configuration.
JsonValue when_enabled(const JsonValue& section_defaults, JsonValue then_schema) {
  const bool on_by_default = is_truthy(section_defaults.at("enabled"));
  JsonValue test = {{"required", JsonValue::array({"enabled"})},
                    {"properties", {{"enabled", on_by_default ? falsy() : truthy()}}}};
  return {{"if", std::move(test)}, {on_by_default ? "else" : "then", std::move(then_schema)}};
}

// An account that takes part: "enabled" absent or true (any other value is warned about).
JsonValue enabled_account() { return is_not(has("enabled", false)); }

JsonValue accounts_when_enabled() {
  JsonValue account = {{"type", "object"},
                       {"required", JsonValue::array({"id", "name"})},
                       {"properties", {{"id", truthy()}, {"name", truthy()}}}};
  // With ProjectX on, some enabled account must route orders.
  JsonValue routes = all_of({{{"type", "object"}}, enabled_account(), is_not(has("follower", true))});
  JsonValue accounts = {
      {"type", "array"}, {"minItems", 1}, {"items", std::move(account)}, {"contains", std::move(routes)}};
  return {{"required", JsonValue::array({"accounts"})}, {"properties", {{"accounts", std::move(accounts)}}}};
}

JsonValue tradovate_when_enabled() {
  return {{"required", JsonValue::array({"account_id", "account_spec"})},
          {"properties", {{"account_id", truthy()}, {"account_spec", truthy()}}}};
}

JsonValue eod_time_when_enabled() {
  const auto within = [](cl::IntegerRange range) { return JsonValue{{"minimum", range.low}, {"maximum", range.high}}; };
  return {{"properties", {{"hour", within(cl::EOD_HOUR_RANGE)}, {"minute", within(cl::EOD_MINUTE_RANGE)}}}};
}

// The ports check warns about: out of range for the loader, or refused by browsers.
JsonValue port_keywords() {
  JsonValue refused = JsonValue::array();
  for (int port = 1; port <= cl::PORT_RANGE.high; ++port) {
    if (config_check::browsers_refuse_port(port)) refused.push_back(port);
  }
  return {{"minimum", cl::PORT_RANGE.low}, {"maximum", cl::PORT_RANGE.high}, {"not", {{"enum", std::move(refused)}}}};
}

// What _validate_config, the search-text rule of load_config and check's warnings beyond
// the types enforce at path, as schema keywords.
JsonValue enforced_at(const std::string& path, const JsonValue& defaults) {
  if (path == "brokers.projectx") return when_enabled(defaults, accounts_when_enabled());
  if (path == "brokers.tradovate") return when_enabled(defaults, tradovate_when_enabled());
  if (path == "strategy.eod_flatten") return when_enabled(defaults, eod_time_when_enabled());
  if (path == "server.port") return port_keywords();
  if (path == "server.host") {
    JsonValue hosts = JsonValue::array();
    for (const std::string_view host : config_check::LOOPBACK_HOSTS) hosts.push_back(std::string(host));
    return {{"enum", std::move(hosts)}};
  }
  return JsonValue::object();
}

// Any one of the characters normalized_key drops around a key, and any character.
constexpr const char* SPACE = "[ \\t\\n\\x0B\\f\\r]";
constexpr const char* ANY = "[\\s\\S]";

// word as a pattern, a letter in either case: "[iI][dD]".
std::string either_case(std::string_view word) {
  std::string pattern;
  for (const char c : word) {
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    pattern += lower == upper ? std::string(1, c) : std::string("[") + lower + upper + "]";
  }
  return pattern;
}

// Every pattern that spends at most slack edits on word from position `at` on: a character
// inserted before it, or it replaced or dropped ("ANY?").
void spend_edits(std::string_view word, std::size_t at, std::size_t slack, const std::string& so_far,
                 std::set<std::string>& patterns) {
  if (slack > 0) spend_edits(word, at, slack - 1, so_far + ANY, patterns);
  if (at == word.size()) {
    patterns.insert(so_far);
    return;
  }
  spend_edits(word, at + 1, slack, so_far + either_case(word.substr(at, 1)), patterns);
  if (slack > 0) spend_edits(word, at + 1, slack - 1, so_far + ANY + "?", patterns);
}

// The keys near_role_key calls a slip of a role key, as a pattern: within the role key's
// slack of edits, after spaces around it. The edits count characters here and bytes there,
// so a key with letters beyond ASCII may be judged apart.
std::string near_role_key_pattern() {
  std::set<std::string> patterns;
  for (const std::string_view role : config_check::ROLE_KEYS) {
    spend_edits(role, 0, config_check::role_key_slack(role), "", patterns);
  }
  std::string alternatives;
  for (const std::string& pattern : patterns) alternatives += (alternatives.empty() ? "" : "|") + pattern;
  return std::string("^") + SPACE + "*(?:" + alternatives + ")" + SPACE + "*$";
}

// An account: any keys of the user's, but none that looks like a slip of a role key; role
// flags that are booleans; no leader that is disabled or a follower.
JsonValue account_schema() {
  const std::string item = std::string(ACCOUNTS) + "[]";
  JsonValue properties = JsonValue::object();
  for (const char* key : {"id", "name", "enabled", "leader", "follower"}) {
    properties[key] = {{"description", description_of(item + "." + key)}};
  }
  for (const char* key : {"enabled", "leader", "follower"}) properties[key]["type"] = "boolean";
  properties["enabled"]["default"] = true;
  properties["leader"]["default"] = false;
  properties["follower"]["default"] = false;
  JsonValue role_keys = JsonValue::array();
  for (const std::string_view role : config_check::ROLE_KEYS) role_keys.push_back(std::string(role));
  JsonValue key_names = {{"anyOf", JsonValue::array({{{"enum", std::move(role_keys)}},
                                                     is_not({{"pattern", near_role_key_pattern()}})})}};
  JsonValue odd_leader = all_of({has("leader", true), {{"anyOf", JsonValue::array({has("enabled", false),
                                                                                  has("follower", true)})}}});
  return {{"description", description_of(item)},
          {"type", "object"},
          {"propertyNames", std::move(key_names)},
          {"properties", std::move(properties)},
          {"not", std::move(odd_leader)}};
}

JsonValue setting_schema(const JsonValue& value, const std::string& path) {
  JsonValue schema = {{"description", description_of(path)}};
  if (JsonValue type = type_of(value); !type.is_null()) schema["type"] = std::move(type);
  const JsonValue enforced = enforced_at(path, value);
  for (const auto& [keyword, rule] : enforced.items()) schema[keyword] = rule;
  schema["default"] = value;
  if (value.is_object()) {
    JsonValue properties = JsonValue::object();
    for (const auto& [key, member] : value.items()) properties[key] = setting_schema(member, path + "." + key);
    schema["properties"] = std::move(properties);
    schema["additionalProperties"] = false;
  }
  if (path == ACCOUNTS) {
    schema["items"] = account_schema();
    // Only the first enabled account marked leader leads.
    schema["contains"] = all_of({has("leader", true), enabled_account()});
    schema["minContains"] = 0;
    schema["maxContains"] = 1;
  }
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
          {"properties", std::move(properties)},
          {"additionalProperties", false}};
}

std::vector<std::string> default_key_paths() {
  std::vector<std::string> paths;
  for (const auto& [key, section] : cl::DEFAULTS.items()) collect_paths(section, key, paths);
  return paths;
}

}  // namespace bv::config_tool

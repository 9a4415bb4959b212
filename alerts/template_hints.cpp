#include <algorithm>
#include <array>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <brackenvolde/alert_explanation.hpp>
#include "alerts/alert_normalizer_internal.hpp"
#include "common/json_text.hpp"

namespace bv::alert_normalizer {
namespace {

// What a field of an alert template stands for.
enum class Role { ticker, direction, price, alert_name, time };

struct TemplateKey {
  std::string_view path;  // a top-level key, or a dotted path into nested objects
  Role role;
};

// Field names of widely copied alert templates that no mapping reads under that name.
constexpr std::array<TemplateKey, 14> TEMPLATE_KEYS = {{
    {"symbol", Role::ticker},
    {"instrument", Role::ticker},
    {"action", Role::direction},
    {"side", Role::direction},
    {"order_action", Role::direction},
    {"strategy.order.action", Role::direction},
    {"close", Role::price},
    {"price", Role::price},
    {"message", Role::alert_name},
    {"comment", Role::alert_name},
    {"strategy.order.comment", Role::alert_name},
    {"strategy.order.alert_message", Role::alert_name},
    {"timenow", Role::time},
    {"time_now", Role::time},
}};

// The keys a mapping reads for a role, in its order of preference; none when the mapping
// has no such field.
std::vector<std::string_view> keys_read(std::string_view mapping, Role role) {
  if (mapping == "tradingview") {
    switch (role) {
      case Role::ticker: return {"ticker"};
      case Role::direction:
      case Role::alert_name: return {"alert_name", "alert"};
      case Role::price: return {"price", "close"};
      case Role::time: return {"time", "timestamp"};
    }
  }
  if (mapping == "discord") {
    if (role == Role::alert_name) return {"text"};
    if (role == Role::time) return {"timestamp"};
    return {};
  }
  if (role == Role::alert_name) return {"text", "message", "alert"};
  if (role == Role::time) return {"timestamp", "time"};
  return {};
}

const char* role_name(Role role) {
  switch (role) {
    case Role::ticker: return "ticker";
    case Role::direction: return "direction";
    case Role::price: return "price";
    case Role::alert_name: return "text";
    case Role::time: return "time";
  }
  return "";
}

const char* mapping_title(std::string_view mapping) {
  if (mapping == "tradingview") return "TradingView";
  if (mapping == "discord") return "Discord";
  return "generic";
}

// "`a`", "`a` or `b`", "`a`, `b` or `c`".
std::string key_list(const std::vector<std::string_view>& keys) {
  std::string text;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    if (k > 0) text += k + 1 == keys.size() ? " or " : ", ";
    text += "`" + std::string(keys[k]) + "`";
  }
  return text;
}

// The value at a dotted path: a top-level key of that exact name, else nested objects.
bool has_path(const JsonValue::object_t& fields, std::string_view path) {
  if (find_key(fields, path) != nullptr) return true;
  const JsonValue::object_t* level = &fields;
  while (true) {
    const std::size_t dot = path.find('.');
    if (dot == std::string_view::npos) return find_key(*level, path) != nullptr;
    const JsonValue* next = find_key(*level, path.substr(0, dot));
    if (next == nullptr || !next->is_object()) return false;
    level = &next->get_ref<const JsonValue::object_t&>();
    path.remove_prefix(dot + 1);
  }
}

std::string hint_for(std::string_view key, Role role, std::string_view mapping,
                     const std::vector<std::string_view>& keys) {
  std::string hint = "`" + std::string(key) + "` is not read; the " + mapping_title(mapping) +
                     " mapping ";
  if (keys.empty()) return hint + "has no " + role_name(role);
  switch (role) {
    case Role::direction: return hint + "reads the direction from " + key_list(keys);
    case Role::alert_name:
      return hint + "reads the " + (mapping == "tradingview" ? "alert name" : "text") +
             " from " + key_list(keys);
    default: return hint + "reads " + key_list(keys);
  }
}

// Placeholders such as "{{close}}" in the text, each with its braces.
std::vector<std::string_view> placeholders_in(std::string_view text) {
  constexpr std::size_t LONGEST = 64;
  std::vector<std::string_view> found;
  for (std::size_t open = text.find("{{"); open != std::string_view::npos;
       open = text.find("{{", open + 2)) {
    const std::size_t close = text.find("}}", open + 2);
    if (close == std::string_view::npos) break;
    const std::string_view inner = text.substr(open + 2, close - open - 2);
    if (inner.empty() || inner.size() > LONGEST || inner.find('{') != std::string_view::npos) {
      continue;
    }
    found.push_back(text.substr(open, close + 2 - open));
    open = close;
  }
  return found;
}

// Where a value sits: its parent's step and its own key or index. Paths are spelled out
// only for the few values that get a hint, so a wide, deep payload costs no more than its
// size.
struct Step {
  std::size_t parent;  // NO_PARENT for a member of the payload itself
  bool is_element;     // of an array: index is used, else key
  std::string_view key;
  std::size_t index;
};
constexpr std::size_t NO_PARENT = static_cast<std::size_t>(-1);

std::string path_of(const std::vector<Step>& steps, std::size_t at) {
  std::vector<const Step*> chain;
  for (; at != NO_PARENT; at = steps[at].parent) chain.push_back(&steps[at]);
  std::string path;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const Step& step = **it;
    if (it != chain.rbegin() && !step.is_element) path += '.';
    if (step.is_element) {
      path += "[" + std::to_string(step.index) + "]";
    } else {
      path += step.key;
    }
  }
  return path;
}

// Strings anywhere in the payload that hold unfilled placeholders, at most LIMIT hints,
// then one that counts the rest. Walks without recursion: payloads may nest deeply.
void add_placeholder_hints(const JsonValue& data, JsonValue& hints) {
  constexpr std::size_t LIMIT = 10;
  std::size_t count = 0;
  std::vector<Step> steps;
  std::vector<std::pair<const JsonValue*, std::size_t>> pending;  // value and its step
  const auto push_members = [&](const JsonValue& object, std::size_t parent) {
    const auto& members = object.get_ref<const JsonValue::object_t&>();
    for (auto it = members.rbegin(); it != members.rend(); ++it) {
      steps.push_back({parent, false, it->first, 0});
      pending.emplace_back(&it->second, steps.size() - 1);
    }
  };
  push_members(data, NO_PARENT);
  while (!pending.empty()) {
    const auto [value, step] = pending.back();
    pending.pop_back();
    if (value->is_string()) {
      for (const std::string_view placeholder :
           placeholders_in(value->get_ref<const JsonValue::string_t&>())) {
        if (++count <= LIMIT) {
          hints.push_back("`" + path_of(steps, step) + "` holds \"" + std::string(placeholder) +
                          "\", a placeholder TradingView did not fill in");
        }
      }
    } else if (value->is_object()) {
      push_members(*value, step);
    } else if (value->is_array()) {
      for (std::size_t k = value->size(); k-- > 0;) {
        steps.push_back({step, true, {}, k});
        pending.emplace_back(&(*value)[k], steps.size() - 1);
      }
    }
  }
  if (count > LIMIT) {
    hints.push_back("and " + std::to_string(count - LIMIT) + " more unfilled placeholders");
  }
}

}  // namespace

JsonValue template_hints(const JsonValue& data, std::string_view mapping) {
  const JsonValue::object_t& fields = payload_fields(data);
  JsonValue hints = JsonValue::array();
  bool lacks_field = false;  // a template key for a field the mapping does not have
  for (const TemplateKey& key : TEMPLATE_KEYS) {
    if (!has_path(fields, key.path)) continue;
    const std::vector<std::string_view> keys = keys_read(mapping, key.role);
    bool read = false;
    for (const std::string_view name : keys) {
      // The key itself is read, or the mapping has what it reads instead.
      if (name == key.path || find_key(fields, name) != nullptr) read = true;
    }
    if (!read) {
      hints.push_back(hint_for(key.path, key.role, mapping, keys));
      if (keys.empty()) lacks_field = true;
    }
  }
  if (lacks_field) {
    hints.push_back("a `ticker`, `alert_name` or `exchange` key, or the hint \"tradingview\", "
                    "selects the TradingView mapping");
  }
  for (const JsonValue& slip : misspelt_keys(data)) {
    hints.push_back("`" + slip["key"].get<std::string>() + "` is not read; did you mean `" +
                    slip["meant"].get<std::string>() + "`?");
  }
  add_placeholder_hints(data, hints);
  return hints;
}

JsonValue unfilled_fields(const JsonValue& data, std::string_view source_hint) {
  const PayloadKeys keys = read_payload_keys(payload_fields(data));
  const std::string source = detected_source(keys, source_hint);
  const std::string_view mapping = mapping_of(source);
  struct Field {
    const char* name;
    const JsonValue* value;
  };
  // The members the mapping reads into the record, under the key each was read from.
  std::vector<Field> fields;
  const auto add_first = [&](std::initializer_list<Field> choices) {
    for (const Field& choice : choices) {
      if (choice.value == nullptr) continue;
      fields.push_back(choice);
      return;
    }
  };
  if (mapping == "tradingview") {
    add_first({{"ticker", keys.ticker}});
    add_first({{"price", keys.price}, {"close", keys.close}});
    add_first({{"alert_name", keys.alert_name}, {"alert", keys.alert}});
    add_first({{"time", keys.time}, {"timestamp", keys.timestamp}});
  } else if (mapping == "discord") {
    add_first({{"text", keys.text}});
    add_first({{"timestamp", keys.timestamp}});
    add_first({{"source", keys.source}});
  } else {
    add_first({{"text", keys.text}, {"message", keys.message}, {"alert", keys.alert}});
    add_first({{"timestamp", keys.timestamp}, {"time", keys.time}});
  }
  JsonValue unfilled = JsonValue::array();
  for (const Field& field : fields) {
    // A value of an object or array reaches the text through its JSON form, so placeholders
    // inside it count too.
    const std::string text = field.value->is_string() ? field.value->get<std::string>()
                             : field.value->is_structured() ? to_json_text(*field.value, JsonStyle::compact)
                                                            : std::string();
    std::vector<std::string> found;
    for (const std::string_view placeholder : placeholders_in(text)) {
      if (std::find(found.begin(), found.end(), placeholder) == found.end()) found.emplace_back(placeholder);
    }
    if (!found.empty()) unfilled.push_back({{"key", field.name}, {"placeholders", std::move(found)}});
  }
  return unfilled;
}

}  // namespace bv::alert_normalizer

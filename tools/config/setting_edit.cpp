#include "tools/config/setting_edit.hpp"

#include "common/json_reader.hpp"
#include "common/json_text.hpp"
#include <brackenvolde/config_loader.hpp>
#include "config_check/account_lint.hpp"
#include "config_check/error_line.hpp"
#include "config_check/json_kind.hpp"
#include "config_check/key_spelling.hpp"

namespace bv::config_tool {
namespace {

constexpr const char* ADD_FORCE = "; add --force to set it anyway";

std::string joined(const std::string& where, const std::string& segment) {
  return where.empty() ? segment : where + "." + segment;
}

[[noreturn]] void refuse(const std::string& message) { throw config_check::ToolError("error: " + message); }

[[noreturn]] void refuse_unknown_key(const std::string& where, const std::string& key, const std::string& suggestion) {
  std::string message =
      "unknown key " + config_check::in_quotes(key) + (where.empty() ? " at the top level" : " in " + where);
  if (!suggestion.empty()) message += "; did you mean " + config_check::in_quotes(suggestion) + "?";
  refuse(message + " Add --force to add it anyway");
}

// "takes a number (default 5555), not a string ("abc")", with the truth rule's reading
// of the value where the setting is tested for truth.
void check_type(const std::string& where, const JsonValue* expected, bool boolean_role, const JsonValue& value) {
  if (boolean_role) {
    if (value.is_boolean()) return;
    refuse(where + " takes a boolean, not " + config_check::described(value) + ", and " +
           config_check::truth_note(value) + ADD_FORCE);
  }
  if (expected == nullptr || expected->is_null()) return;
  if (std::string_view(config_check::kind_name(value)) == config_check::kind_name(*expected)) return;
  std::string message = where + " takes " + config_check::kind_name(*expected);
  if (!expected->is_structured()) message += " (default " + to_json_text(*expected, JsonStyle::compact) + ")";
  message += ", not " + config_check::described(value);
  if (expected->is_boolean()) message += ", and " + config_check::truth_note(value);
  refuse(message + ADD_FORCE);
}

bool is_role_flag(const std::string& key) { return key == "enabled" || key == "leader" || key == "follower"; }

}  // namespace

JsonValue value_from_argument(std::string_view text) {
  try {
    return parse_json(text);
  } catch (const std::exception&) {
    return JsonValue(std::string(text));
  }
}

JsonValue with_setting(const JsonValue& file_data, const config_check::KeyPath& path, const JsonValue& value,
                       bool force) {
  JsonValue result = file_data;
  JsonValue* here = &result;
  // The defaults at this place; nullptr where the keys are the user's own (an account, a
  // section of the user's).
  const JsonValue* schema = &config_loader::DEFAULTS;
  bool in_account = false;
  std::string where;

  for (std::size_t i = 0; i < path.size(); ++i) {
    const std::string& segment = path[i];
    const bool last = i + 1 == path.size();
    const std::string full = joined(where, segment);
    const JsonValue* known = nullptr;
    JsonValue* child = nullptr;

    if (here->is_object()) {
      if (schema != nullptr && schema->is_object()) {
        const auto found = schema->find(segment);
        if (found != schema->end()) known = &*found;
      }
      const bool in_file = here->contains(segment);
      if (!force && !in_file && known == nullptr) {
        if (schema != nullptr && schema->is_object()) {
          refuse_unknown_key(where, segment, config_check::closest_key(segment, *schema));
        }
        if (in_account) {
          const std::string_view role = config_check::near_role_key(segment);
          if (!role.empty()) refuse_unknown_key(where, segment, std::string(role));
        }
      }
      if (last) {
        if (!force) check_type(full, known, in_account && is_role_flag(segment), value);
        (*here)[segment] = value;
        return result;
      }
      if (!in_file) {
        if (known != nullptr && known->is_array()) {
          (*here)[segment] = *known;
        } else if (known == nullptr || known->is_object()) {
          (*here)[segment] = JsonValue::object();
        } else {
          refuse(full + " is " + config_check::described(*known) + " by default and holds no settings");
        }
      }
      child = &(*here)[segment];
      in_account = false;
    } else {
      const long long index = config_check::index_of(segment);
      if (index < 0) refuse(where + " is a list: name an element by its index, such as " + where + ".0");
      const std::size_t at = static_cast<std::size_t>(index);
      if (at > here->size() || (at == here->size() && !last)) {
        refuse(where + " has " + std::to_string(here->size()) + (here->size() == 1 ? " element" : " elements") +
               "; " + full + " is not one of them" +
               (last ? " (" + joined(where, std::to_string(here->size())) + " appends)" : ""));
      }
      // Elements are expected to be like the default list's (the keyword lists hold strings).
      if (schema != nullptr && schema->is_array() && !schema->empty()) {
        known = &(*schema)[at < schema->size() ? at : 0];
      }
      if (last) {
        if (!force) check_type(full, known, false, value);
        if (at == here->size()) {
          here->push_back(value);
        } else {
          (*here)[at] = value;
        }
        return result;
      }
      child = &(*here)[at];
      in_account = where == "brokers.projectx.accounts";
    }
    if (!child->is_structured()) {
      refuse(full + " is " + config_check::described(*child) + " in the file and holds no settings");
    }
    here = child;
    schema = known;
    where = full;
  }
  return result;  // an empty path never reaches here: parse_key_path refuses it
}

}  // namespace bv::config_tool

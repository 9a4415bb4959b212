/*
 * Builds an edited copy of the user's configuration for a set, an unset or the removal of a list
 * element, and throws a ToolError when the edit is refused. A set walks the file's tree and the
 * defaults side by side; the defaults tell which keys are known and what kind of value they take.
 * Taking an element out is a forced set of the shortened list, while an unset walks the file alone
 * and turns to the defaults just to word a refusal. The caller's tree stays as it was, even when a
 * refusal comes halfway.
 */
#include "tools/config/setting_edit.hpp"

#include <utility>
#include <vector>

#include "common/edit_distance.hpp"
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

// Code below relies on this not returning: after a refusal, put_setting casts the index to size_t,
// which a negative one must not reach.
[[noreturn]] void refuse(const std::string& message) { throw ToolError("error: " + message); }

[[noreturn]] void refuse_unknown_key(const std::string& where, const std::string& key, const std::string& suggestion) {
  std::string message = "unknown key " + in_quotes(key) + (where.empty() ? " at the top level" : " in " + where);
  if (!suggestion.empty()) message += "; did you mean " + in_quotes(suggestion) + "?";
  refuse(message + " Add --force to add it anyway");
}

// "takes a number (default 5555), not a string ("abc")", with the truth rule's reading
// of the value where the setting is tested for truth.
void check_type(const std::string& where, const JsonValue* expected, bool boolean_role, const JsonValue& value) {
  // Comes before the look at the default: an account's keys have none, and the next test would let
  // any value through.
  if (boolean_role) {
    if (value.is_boolean()) return;
    refuse(where + " takes a boolean, not " + described(value) + ", and " + truth_note(value) + ADD_FORCE);
  }
  if (expected == nullptr || expected->is_null()) return;
  if (std::string_view(kind_name(value)) == kind_name(*expected)) return;
  std::string message = where + " takes " + kind_name(*expected);
  if (!expected->is_structured()) message += " (default " + to_json_text(*expected, JsonStyle::compact) + ")";
  message += ", not " + described(value);
  if (expected->is_boolean()) message += ", and " + truth_note(value);
  refuse(message + ADD_FORCE);
}

bool is_role_flag(const std::string& key) { return key == "enabled" || key == "leader" || key == "follower"; }

std::string element_count(std::size_t size) {
  return std::to_string(size) + (size == 1 ? " element" : " elements");
}

// with_setting on result itself, value placed whole.
void put_setting(JsonValue& result, const KeyPath& path, const JsonValue& value, bool force) {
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
      // Noted before anything is written, as (*here)[segment] creates the key.
      const bool in_file = here->contains(segment);
      // A key already in the file passes even if the defaults lack it, so a user's own key can be
      // changed without force. In an account, with no defaults to go by, only a key that resembles
      // a role key is refused.
      if (!force && !in_file && known == nullptr) {
        if (schema != nullptr && schema->is_object()) refuse_unknown_key(where, segment, closest_key(segment, *schema));
        if (in_account) {
          const std::string_view role = near_role_key(segment);
          if (!role.empty()) refuse_unknown_key(where, segment, std::string(role));
        }
      }
      if (last) {
        if (!force) check_type(full, known, in_account && is_role_flag(segment), value);
        (*here)[segment] = value;
        return;
      }
      // A missing step is created so that the walk can go on. If a list started empty instead of
      // as the default list, setting its element 1 would be refused as past the end.
      if (!in_file) {
        if (known != nullptr && known->is_array()) {
          (*here)[segment] = *known;
        } else if (known == nullptr || known->is_object()) {
          (*here)[segment] = JsonValue::object();
        } else {
          refuse(full + " is " + described(*known) + " by default and holds no settings");
        }
      }
      child = &(*here)[segment];
      // The role flags are the account's own keys: an "enabled" deeper inside an account is not
      // one.
      in_account = false;
    } else {
      const long long index = index_of(segment);
      if (index < 0) refuse(where + " is a list: name an element by its index, such as " + where + ".0");
      const std::size_t at = static_cast<std::size_t>(index);
      // With 2 elements, index 2 appends when it is the last step, but 2.name is refused, as there
      // is no element to go into. Index 3 is refused either way.
      if (at > here->size() || (at == here->size() && !last)) {
        refuse(where + " has " + element_count(here->size()) + "; " + full + " is not one of them" +
               (last ? " (" + joined(where, std::to_string(here->size())) + " appends)" : ""));
      }
      // Elements are expected to be like the default list's (the keyword lists hold strings).
      if (schema != nullptr && schema->is_array() && !schema->empty()) {
        // Index 5 against a default list of 3 is judged by element 0. An empty default list leaves
        // known null, and then any type passes.
        known = &(*schema)[at < schema->size() ? at : 0];
      }
      if (last) {
        if (!force) check_type(full, known, false, value);
        if (at == here->size()) {
          here->push_back(value);
        } else {
          (*here)[at] = value;
        }
        return;
      }
      child = &(*here)[at];
      in_account = where == "brokers.projectx.accounts";
    }
    // Stops a forced set too, so a plain value is not replaced by a section. After this, here is
    // an object or a list, which the else branch above counts on.
    if (!child->is_structured()) refuse(full + " is " + described(*child) + " in the file and holds no settings");
    here = child;
    schema = known;
    where = full;
  }
  // An empty path never reaches here: parse_key_path refuses it.
}

// The path and the value's own kind are checked as set checks them; then a section or list
// is placed empty and filled member by member, so that each member passes the checks a set
// of it alone would: add refuses what set refuses.
void put_checked(JsonValue& result, const KeyPath& path, const JsonValue& value) {
  put_setting(result, path, value, false);
  if (!value.is_structured()) return;
  // Emptying matters: were the value left whole, put_setting would find its members already in the
  // file and let an unknown key pass. An element appended by the first call is now within the
  // list, so this call replaces it instead of appending a second.
  put_setting(result, path, value.is_object() ? JsonValue::object() : JsonValue::array(), true);
  KeyPath member = path;
  member.emplace_back();
  for (const auto& [key, element] : value.items()) {  // an element's key is its index
    member.back() = key;
    put_checked(result, member, element);
  }
}

// A key of object within two edits of key (compared as check compares keys), or "".
std::string near_key(const JsonValue& object, const std::string& key) {
  const std::string near = closest_key(key, object);
  return !near.empty() && edit_distance(normalized_key(key), normalized_key(near)) <= 2 ? near : "";
}

[[noreturn]] void refuse_absent(const KeyPath& path, std::size_t at, const std::string& near) {
  if (!near.empty()) {
    // The suggestion ends at the segment that was not found: for strateg.mes.contracts in a file
    // that has strategy, it names strategy, without the rest.
    KeyPath meant(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(at));
    meant.push_back(near);
    refuse(key_path_text(path) + " is not in the file; did you mean " + key_path_text(meant) + "?");
  }
  const JsonValue* fallback = find_setting(config_loader::DEFAULTS, path);
  if (fallback != nullptr) {
    refuse(key_path_text(path) + " is not in the file, so the bot reads its default, " +
           to_json_text(*fallback, JsonStyle::compact) + "; nothing to unset");
  }
  refuse(key_path_text(path) + " is not in the file; nothing to unset");
}

}  // namespace

JsonValue value_from_argument(std::string_view text) {
  try {
    return parse_json(text);
  } catch (const std::exception&) {
    return JsonValue(std::string(text));
  }
}

JsonValue with_setting(const JsonValue& file_data, const KeyPath& path, const JsonValue& value, bool force) {
  JsonValue result = file_data;
  if (force) {
    put_setting(result, path, value, true);
  } else {
    put_checked(result, path, value);
  }
  return result;
}

JsonValue without_setting(const JsonValue& file_data, const KeyPath& path) {
  JsonValue result = file_data;
  // The objects walked through, each with the key of the next step, to drop the sections
  // the removal empties.
  std::vector<std::pair<JsonValue*, std::string>> sections;
  JsonValue* here = &result;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const std::string& segment = path[i];
    const bool last = i + 1 == path.size();
    const std::string where = key_path_text(KeyPath(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(i)));
    if (here->is_array()) {
      const long long index = index_of(segment);
      if (index < 0) refuse(where + " is a list: name an element by its index, such as " + where + ".0");
      if (static_cast<std::size_t>(index) >= here->size()) refuse_absent(path, i, "");
      if (last) {
        refuse(key_path_text(path) + " is an element of a list; take it out with: brackenvolde-config remove " +
               where + " " + segment);
      }
      // Were the outer steps kept, unsetting the only key of account 0 would leave it empty, and
      // the loop below would then erase the whole accounts list.
      sections.clear();  // a list element stays, however empty
      here = &(*here)[static_cast<std::size_t>(index)];
      continue;
    }
    if (!here->is_object() || !here->contains(segment)) {
      refuse_absent(path, i, here->is_object() ? near_key(*here, segment) : "");
    }
    if (last) {
      here->erase(segment);
      // Climbs while the removal leaves nothing behind. In {"strategy":{"mes":{"contracts":2}}},
      // unsetting strategy.mes.contracts empties mes, which is erased, then strategy, which is
      // erased too. The top object has no parent in sections, so it stays as {}.
      while (here->empty() && !sections.empty()) {
        // Copies the pair, as pop_back destroys the stored one.
        auto [parent, key] = sections.back();
        sections.pop_back();
        parent->erase(key);
        here = parent;
      }
      return result;
    }
    sections.emplace_back(here, segment);
    here = &(*here)[segment];
  }
  return result;  // an empty path never reaches here: parse_key_path refuses it
}

JsonValue without_element(const JsonValue& file_data, const KeyPath& path, std::size_t index) {
  const JsonValue* list = find_setting(file_data, path);
  if (list == nullptr) list = find_setting(config_loader::DEFAULTS, path);
  const std::string where = key_path_text(path);
  if (list == nullptr || !list->is_array()) {
    refuse(where + " is not a list; remove takes an element out of a list such as brokers.projectx.accounts, "
           "and unset removes any other setting");
  }
  if (index >= list->size()) {
    refuse(where + " has " + element_count(list->size()) + "; " + where + "." + std::to_string(index) +
           " is not one of them");
  }
  JsonValue shorter = *list;
  shorter.erase(index);
  // Forced, so that the remaining elements are not checked again and an odd one does not block the
  // removal. Taking out the last element stores an empty list rather than dropping the key.
  return with_setting(file_data, path, shorter, true);
}

}  // namespace bv::config_tool

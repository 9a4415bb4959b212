// The verbs by name, and the answer to a word that is none of them.
#include "tools/config/commands.hpp"

#include "common/edit_distance.hpp"
#include "config_check/json_kind.hpp"
#include "config_check/key_spelling.hpp"

namespace bv::config_tool {

const std::vector<std::string>& command_names() {
  static const std::vector<std::string> names = {"check", "show", "accounts", "diff",   "get",   "set",
                                                 "add",   "unset", "remove",   "keys", "schema"};
  return names;
}

std::string unknown_command_text(std::string_view word) {
  const std::string wanted = normalized_key(word);
  std::string best;
  std::size_t best_distance = 0;
  for (const std::string& name : command_names()) {
    // A beginning of a name counts as close: "acc" for "accounts".
    const std::size_t distance = !wanted.empty() && name.starts_with(wanted) ? 0 : edit_distance(wanted, name);
    if (best.empty() || distance < best_distance) {
      best = name;
      best_distance = distance;
    }
  }
  std::string text = "unknown command " + in_quotes(std::string(word));
  if (best_distance <= 2) return text + "; did you mean " + in_quotes(best) + "?";
  text += "; the commands are";
  for (const std::string& name : command_names()) text += (name == command_names().front() ? " " : ", ") + name;
  return text;
}

}  // namespace bv::config_tool

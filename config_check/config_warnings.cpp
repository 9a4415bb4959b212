/*
 * Compares the parsed file with the defaults member by member and turns what looks mistaken into
 * lines of text. walk descends through the objects that both trees hold and appends to one shared
 * vector; config_warnings then adds the port line and the account lines to the same vector.
 */
#include "config_check/config_warnings.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include <brackenvolde/config_loader.hpp>
#include "config_check/account_lint.hpp"
#include "config_check/browser_ports.hpp"
#include "config_check/json_kind.hpp"
#include "config_check/key_path.hpp"
#include "config_check/key_spelling.hpp"
#include "config_check/server_port.hpp"

namespace bv::config_check {
namespace {

bool is_loopback_name(const std::string& host) {
  return std::find(LOOPBACK_HOSTS.begin(), LOOPBACK_HOSTS.end(), host) != LOOPBACK_HOSTS.end();
}

// Integers pass at once; a double is whole when truncation leaves it unchanged, so 5555.0 passes
// and 5555.5 does not.
bool is_whole(const JsonValue& number) {
  if (!number.is_number_float()) return true;
  const double value = number.get<double>();
  return std::trunc(value) == value;
}

// Goes through the file's members, not the defaults', so a setting the file leaves out gives no
// line. Both arguments must be objects; the kind check keeps that true for the recursion. A
// finding ends the work on its member, because the later checks build on the earlier ones. where
// is the dotted path of the enclosing object, empty at the top.
void walk(const JsonValue& file, const JsonValue& defaults, const std::string& where,
          std::vector<std::string>& warnings) {
  for (const auto& [key, value] : file.items()) {
    const std::string path = where.empty() ? key : where + "." + key;
    // Editors read the file's schema from "$schema"; the loader keeps it like any key.
    if (path == "$schema") continue;
    const auto known = defaults.find(key);
    if (known == defaults.end()) {
      std::string line = "unknown key " + in_quotes(key) + (where.empty() ? " at the top level" : " in " + where);
      const std::string suggestion = closest_key(key, defaults);
      if (!suggestion.empty()) line += "; did you mean " + in_quotes(suggestion) + "?";
      warnings.push_back(std::move(line));
      continue;
    }
    // A null default tells nothing about the kind to expect, so whatever the file holds is
    // accepted.
    if (known->is_null()) continue;
    // The string_view makes this a comparison of characters; two bare char pointers would be
    // compared by address.
    if (std::string_view(kind_name(value)) != kind_name(*known)) {
      std::string line = path + " is " + described(value) + " but its default is " + described(*known);
      // With a default of true, the text "false" gives: is a string ("false") but its default is a
      // boolean (true); a non-empty string counts as on.
      if (known->is_boolean()) line += "; " + truth_note(value);
      warnings.push_back(std::move(line));
      continue;
    }
    if (known->is_number_integer() && !is_whole(value)) {
      std::string line = path + " is " + described(value) + ", not a whole number";
      // The launcher and the server take the port only as a whole number.
      if (path == "server.port") line += "; the launcher ignores it and serves on " + std::to_string(default_port());
      warnings.push_back(std::move(line));
      continue;
    }
    // get_ref throws for anything but a string. The kind check above has already matched the value
    // to the default's kind, so this relies on the default host being a string.
    if (path == "server.host" && !is_loopback_name(value.get_ref<const std::string&>())) {
      warnings.push_back("server.host is " + described(value) +
                         ", but the server serves on this computer's loopback only (localhost, 127.0.0.1 and ::1) "
                         "whatever it says; alerts from elsewhere come through a tunnel");
      continue;
    }
    // Account objects live in an array and are never walked: they may carry any keys.
    if (value.is_object()) walk(value, *known, path, warnings);
  }
}

}  // namespace

std::vector<std::string> config_warnings(const JsonValue& file_data) {
  std::vector<std::string> warnings;
  if (!file_data.is_object()) return warnings;
  walk(file_data, config_loader::DEFAULTS, "", warnings);
  // The launcher serves on server.port and opens its pages there.
  if (const std::optional<int> port = configured_port(file_data)) {
    // A port arrives here only as a whole number from 1 to 65535, so 5555.5 gets walk's line
    // alone. An empty answer means there is nothing to warn about.
    std::string line = refused_port_warning(*port);
    if (!line.empty()) warnings.push_back("server.port: " + std::move(line));
  }
  // Gives nullptr when brokers is absent or a scalar; when found, projectx may still be of any
  // kind.
  const JsonValue* projectx = find_setting(file_data, {"brokers", "projectx"});
  if (projectx != nullptr) {
    for (std::string& line : account_warnings(*projectx)) warnings.push_back(std::move(line));
  }
  return warnings;
}

}  // namespace bv::config_check

// tools/config/setting_descriptions.hpp — one line about every section and key the defaults
// hold, and about the account keys the bot reads: the one table the JSON Schema and
// `keys` take their words from. Read-only data; safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace bv::config_tool {

struct SettingDescription {
  // A key path; "*" stands for any one key ("contracts.*.instrument") and "[]" for the
  // elements of a list ("brokers.projectx.accounts[].id").
  std::string_view pattern;
  std::string_view text;
};

const std::vector<SettingDescription>& setting_descriptions();

// The text of the first row whose pattern matches path exactly, else of the first that
// matches with "*"; throws std::logic_error when none does (a key without a description
// is a fault in this table).
std::string_view description_of(std::string_view path);

}  // namespace bv::config_tool

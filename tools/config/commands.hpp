// tools/config/commands.hpp — the verbs of brackenvolde-config. Each writes its
// result to out and returns the exit status; failures are thrown (ToolError lines, or the
// library's exceptions, which main turns into lines). check, show, accounts, diff and get
// never create or change anything; set, add, unset and remove change only the file they name. Not for use from
// several threads at once: accounts sets the process's current configuration.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace bv::config_tool {

// The configuration file a command works on.
struct Target {
  std::string path;    // the file: as named, or the default path
  bool named = false;  // named on the command line: then a missing file is an error
};

int run_check(const Target& target, std::ostream& out);
int run_show(const Target& target, std::ostream& out);
int run_accounts(const Target& target, std::ostream& out);
int run_diff(const Target& target, std::ostream& out);
// get prints the value in one-line JSON; with raw, a string is printed bare (for scripts).
int run_get(const std::string& key_path, bool raw, const Target& target, std::ostream& out);
// After saving, set prints "KEY.PATH: OLD → NEW" (the values the bot reads, in JSON), check's
// warnings for the saved file, and a note on when the change takes effect: when the launcher
// starts again (server.port), else, for the bot's own file, at the server's next restart.
int run_set(const std::string& key_path, const std::string& value, bool force, const Target& target,
            std::ostream& out);
// set of the element one past the end of the list at key_path (the file's, else the
// default list): the same checks, lock and lines, the line naming the new element.
int run_add(const std::string& key_path, const std::string& value, bool force, const Target& target,
            std::ostream& out);
// Take the key at key_path out of the file, so that the bot reads its default again; with
// set's lock, load check and lines ("KEY.PATH: OLD → DEFAULT", or "(not set)").
int run_unset(const std::string& key_path, const Target& target, std::ostream& out);
// Take the element at index out of the list at key_path (the file's, else the default
// list); set's lock, load check and lines, the line naming the element: "KEY.PATH.INDEX:
// OLD → (removed)".
int run_remove(const std::string& key_path, std::size_t index, const Target& target, std::ostream& out);
// These two read no file.
int run_schema(std::ostream& out);
int run_keys(std::ostream& out);

// The verbs, in the order the help lists them.
const std::vector<std::string>& command_names();

// "unknown command \"chek\"; did you mean \"check\"?", or the list of commands when none
// is near.
std::string unknown_command_text(std::string_view word);

}  // namespace bv::config_tool

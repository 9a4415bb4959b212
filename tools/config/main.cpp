// brackenvolde-config: how a trader checks, reads and changes the configuration file of the
// bot. Exit status: 0 on success, 1 when the file cannot be read, loaded or changed, 2 for
// a command line that cannot be understood. Problems with a file are written in compiler
// form ("PATH:LINE:COLUMN: error: ..."); a validation failure is the library's own message.
#include <csignal>
#include <cstddef>
#include <iostream>
#include <string>
#include <string_view>

#include <CLI/CLI.hpp>

#include "common/version.hpp"
#include <brackenvolde/config_loader.hpp>
#include "config_check/config_diagnosis.hpp"
#include "tools/config/commands.hpp"

namespace {

namespace cl = bv::config_loader;
namespace tool = bv::config_tool;

// One row of the table that main turns into subcommands. The name ties the parts together: main
// looks some subcommands up by it with get_subcommand, which throws for a name that was not added,
// and compares it again when choosing the run function, while is_verb refuses a first word that
// command_names() does not list. A new verb therefore needs its row here, its name in that list
// and its branch in main.
struct Verb {
  const char* name;
  const char* summary;  // one line in the list of commands
  // May be empty, as it is for show; the command's help then ends with the example alone.
  const char* details;  // the rest, in the command's own help
  const char* example;
};

// The order of the rows is the order in which subcommands are added and in which examples() lists
// them.
const Verb VERBS[] = {
    {"check", "Load and validate the file; say what is probably a mistake",
     "Prints \"OK <path>\" and exits 0, or prints the error on standard error and exits 1.\n"
     "Lines beginning \"warning: \" point out what loads but is probably a mistake: unknown\n"
     "keys, values of another type than the default's, and account roles that are not what\n"
     "they seem. A PATH that does not exist is an error; without PATH, a missing default\n"
     "file means the defaults apply.",
     "brackenvolde-config check"},
    {"show", "Print the loaded configuration, defaults merged in and paths expanded", "",
     "brackenvolde-config show ~/backup/config.json"},
    {"accounts", "Print the enabled, leader and order-routing accounts and the test mode",
     "Prints what the server's account accessors answer: the enabled accounts, the leader,\n"
     "the order-routing accounts, the test mode and the practice account id.",
     "brackenvolde-config accounts"},
    {"diff", "Print every setting that differs from the defaults",
     "One line a setting, \"key.path: value (default: value)\", values in JSON (text keeps its\n"
     "quotes); lists such as the accounts are shown whole, and keys the defaults do not know\n"
     "are marked \"(unknown key)\". With nothing to show it says no setting differs.",
     "brackenvolde-config diff"},
    {"get", "Print the loaded value of one setting",
     "The value is printed in JSON, so text keeps its quotes; --raw prints text bare, for\n"
     "scripts. An unknown key path exits 1 and names the closest known one.",
     "brackenvolde-config get strategy.mes.contracts"},
    {"set", "Change one setting in the file, saving only when the result loads",
     "Changes the file only at KEY.PATH (creating the file if needed): the rest stays as\n"
     "written. VALUE is read as JSON when it parses, else taken as text. The result is loaded\n"
     "and validated first and saved only when it passes; otherwise the file is left as it\n"
     "was. An unknown key, or a value of another type than the default's, is refused unless\n"
     "--force is given. A text VALUE that begins with \"-\" goes after \"--\" (a number such as -3\n"
     "need not). Once saved, it prints \"KEY.PATH: OLD → NEW\", check's warnings for the file, and\n"
     "a note on when the running bot applies it: at the server's next restart, and server.port\n"
     "when the launcher starts again. A list element is named by its index; to append one, use\n"
     "add, to take one out, remove; to go back to the default, unset.",
     "brackenvolde-config set brokers.projectx.accounts.0.enabled false"},
    {"add", "Append an element to a list setting, such as a ProjectX account",
     "Appends VALUE to the list at KEY.PATH (the file's list, or the default list when the file\n"
     "has none), with set's checks, lock and lines: each key and value in VALUE is checked as\n"
     "set checks it. ProjectX needs an account before it can be enabled, so add the account first:\n"
     "  brackenvolde-config add brokers.projectx.accounts '{\"id\": 12345, \"name\": \"Eval 1\"}'\n"
     "  brackenvolde-config set brokers.projectx.enabled true",
     "brackenvolde-config add brokers.projectx.accounts '{\"id\": 12345, \"name\": \"Eval 1\"}'"},
    {"unset", "Take one setting out of the file, so that its default applies again",
     "Removes KEY.PATH from the file (any key it has, a misspelt or unknown one too) and the\n"
     "sections left empty by it, with set's lock, checks and lines: \"KEY.PATH: OLD → DEFAULT\".\n"
     "A key the file does not have is an error; a list element goes with remove.",
     "brackenvolde-config unset server.port"},
    {"remove", "Take the element at INDEX out of a list setting, such as a ProjectX account",
     "Removes element INDEX (0 is the first) of the list at KEY.PATH (the file's, or the default\n"
     "list when the file has none), with set's lock, checks and lines:\n"
     "\"KEY.PATH.INDEX: OLD → (removed)\". The elements after it move up by one.",
     "brackenvolde-config remove brokers.projectx.accounts 1"},
    {"keys", "Print every key path the defaults know, one a line",
     "Sections come before their keys, in the file's order: the names get and set take.", "brackenvolde-config keys"},
    {"schema", "Print a JSON Schema of the file, for an editor",
     "Draft 2020-12: every key with its default and a description, and the rules the loader\n"
     "checks where a schema can say them. Point your editor at it, or at the installed copy.",
     "brackenvolde-config schema > config.schema.json"},
};

// Verbs that read no configuration file, so take no PATH.
bool reads_no_file(const std::string& verb) { return verb == "keys" || verb == "schema"; }

// Built from the same rows as each command's own help, so the two cannot show different examples.
std::string examples() {
  std::string text = "Examples:\n";
  for (const Verb& verb : VERBS) text += std::string("  ") + verb.example + "\n";
  return text;
}

// The first word that is not an option is where the verb belongs.
const char* first_word(int argc, char** argv) {
  // Starts at 1 to skip the program name. For `--raw get server.port` the result is "get". An
  // empty argument does not begin with '-', so it counts as a word and goes through the verb check
  // too.
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] != '-') return argv[i];
  }
  // Reached with options alone, such as `--help`, or with no arguments; main then leaves the
  // command line to CLI11.
  return nullptr;
}

// The match is exact, case included, so a shortened or capitalised name is refused unless the list
// holds it.
bool is_verb(std::string_view word) {
  for (const std::string& name : tool::command_names()) {
    if (word == name) return true;
  }
  return false;
}

}  // namespace

// Declares the command line from VERBS, parses it, then runs one verb on the resulting Target.
// Both returns of 2 come before any verb has run, so they leave the configuration file unchanged.
int main(int argc, char** argv) {
  // A closed output is a write error, handled where the write happens, never a signal.
  std::signal(SIGPIPE, SIG_IGN);
  // Checked ahead of CLI11 so that a mistyped command gets the tool's own wording. Since the first
  // word must be a verb, an option placed before it cannot take a separate word as its value.
  if (const char* word = first_word(argc, argv); word != nullptr && !is_verb(word)) {
    std::cerr << "brackenvolde-config: " << tool::unknown_command_text(word)
              << "\nRun with --help for more information.\n";
    return 2;
  }

  CLI::App app{"Checks, shows, explains and changes the Brackenvolde configuration file.",
               "brackenvolde-config"};
  app.set_version_flag("--version", std::string("brackenvolde-config ") + bv::VERSION);
  // Exactly one subcommand must be given; reading the front of the parsed list further down relies
  // on this.
  app.require_subcommand(1);
  app.footer(examples() + "\nWithout PATH, each command uses " + cl::DEFAULT_CONFIG_PATH.str() +
             ".\nExit status: 0 on success, 1 when the file cannot be read, loaded or changed, 2 for "
             "a command line that cannot be understood.");

  const std::string path_help = "the configuration file (default: " + cl::DEFAULT_CONFIG_PATH.str() + ")";
  // CLI11 keeps references to these variables and fills them during the parse, so they must
  // outlive it. Several subcommands share key_path, value, force and path, which works because a
  // single subcommand is parsed per run.
  std::string path;
  std::string key_path;
  std::string value;
  bool force = false;
  bool raw = false;
  for (const Verb& verb : VERBS) {
    CLI::App* command = app.add_subcommand(verb.name, verb.summary);
    const std::string details = verb.details;
    // With no details the blank line is dropped as well, so the footer does not begin with empty
    // lines.
    command->footer((details.empty() ? "" : details + "\n\n") + "Example: " + verb.example);
  }
  // Positional arguments are filled in the order they are added. In `set server.port 6000 my.json`
  // the words go to KEY.PATH, VALUE and PATH in turn, so the required ones have to be added here,
  // before the loop that adds the optional PATH.
  CLI::App* const get = app.get_subcommand("get");
  get->add_flag("--raw", raw, "print a text value without its JSON quotes and escapes (for scripts)");
  get->add_option("KEY.PATH", key_path, "the setting, such as server.port or brokers.projectx.accounts.0")
      ->required();
  CLI::App* const set = app.get_subcommand("set");
  set->add_flag("--force", force, "set an unknown key, or a value of another type than the default's");
  set->add_option("KEY.PATH", key_path, "the setting, such as server.port or brokers.projectx.accounts.0.enabled")
      ->required();
  set->add_option("VALUE", value, "the new value: JSON (6000, true, [\"UP\"]) or else text")->required();
  CLI::App* const add = app.get_subcommand("add");
  add->add_flag("--force", force, "add an element of another type than the default list's");
  add->add_option("KEY.PATH", key_path, "the list, such as brokers.projectx.accounts or alert_format.long_keywords")
      ->required();
  add->add_option("VALUE", value, "the new element: JSON ({\"id\": 1, \"name\": \"A\"}, \"UP\") or else text")
      ->required();
  CLI::App* const unset = app.get_subcommand("unset");
  unset->add_option("KEY.PATH", key_path, "the setting, such as server.port or brokers.projectx.accounts.0.leader")
      ->required();
  // An unsigned number, so a word such as "first" fails in the parse and ends with status 2, not
  // as a problem with the file.
  std::size_t index = 0;
  CLI::App* const remove = app.get_subcommand("remove");
  remove->add_option("KEY.PATH", key_path, "the list, such as brokers.projectx.accounts or alert_format.long_keywords")
      ->required();
  remove->add_option("INDEX", index, "the element's index in the list, 0 for the first")->required();
  // The filter that accepts everything is needed: without one, get_subcommands returns those found
  // on the command line, and before the parse there are none.
  for (CLI::App* command : app.get_subcommands([](CLI::App*) { return true; })) {
    // Without a PATH option, an extra word after keys or schema is a parse error instead of being
    // silently ignored.
    if (reads_no_file(command->get_name())) continue;
    command->add_option("PATH", path, path_help);
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help and version requests arrive as exceptions too. exit() prints the help, the version or
    // the error and returns zero for the first two; CLI11's other codes, such as 106 for a missing
    // required argument, are folded into 2.
    const int code = app.exit(e);
    return code == 0 ? 0 : 2;
  }

  // The second member records whether the user named the file, which decides in diff and get
  // whether a missing one is tolerated. An empty PATH argument counts as not given.
  const tool::Target target{path.empty() ? cl::DEFAULT_CONFIG_PATH.str() : path, !path.empty()};
  // After the parse, the call without a filter returns the subcommand that was given.
  const std::string verb = app.get_subcommands().front()->get_name();
  // Starts as a failure, so a verb that has a row in VERBS but no branch below exits with 1
  // instead of seeming to succeed.
  int status = 1;
  try {
    if (verb == "check") status = tool::run_check(target, std::cout);
    if (verb == "show") status = tool::run_show(target, std::cout);
    if (verb == "accounts") status = tool::run_accounts(target, std::cout);
    if (verb == "diff") status = tool::run_diff(target, std::cout);
    if (verb == "get") status = tool::run_get(key_path, raw, target, std::cout);
    if (verb == "set") status = tool::run_set(key_path, value, force, target, std::cout);
    if (verb == "add") status = tool::run_add(key_path, value, force, target, std::cout);
    if (verb == "unset") status = tool::run_unset(key_path, target, std::cout);
    if (verb == "remove") status = tool::run_remove(key_path, index, target, std::cout);
    if (verb == "keys") status = tool::run_keys(std::cout);
    if (verb == "schema") status = tool::run_schema(std::cout);
  } catch (const std::exception& e) {
    // Pushes out what the verb already printed, so that it comes before the error line when both
    // streams go to the same place.
    std::cout.flush();
    std::cerr << tool::error_text(target.path, e) << "\n";
    return 1;
  }
  // Output may still sit in the buffer, so a full disk or a closed pipe can show up as late as
  // this flush. The status is then 1 even if the verb succeeded; a set or add has already saved
  // its change by this point.
  if (!std::cout.flush()) {
    std::cerr << "brackenvolde-config: cannot write standard output\n";
    return 1;
  }
  return status;
}

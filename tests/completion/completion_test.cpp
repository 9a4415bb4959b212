// The bash completion functions, called the way bash calls them: COMP_WORDS and
// COMP_CWORD set for a command line, COMPREPLY read back.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/process.hpp"
#include "tests/support/temp_home.hpp"

namespace bv::testing {
namespace {

namespace fs = std::filesystem;

// Completes the last word of words (an empty last word: a new one just begun) with the
// completion file loaded as bash-completion loads it; one candidate a line, sorted.
std::string complete(const std::vector<std::string>& words, const fs::path& folder) {
  std::string array;
  // Single quotes stop bash from expanding a word and keep an empty last word as an element of its
  // own. A word must therefore not contain a single quote itself.
  for (const std::string& word : words) array += " '" + word + "'";
  // The script's $1 is the completion file, $2 the command and $3 the folder; exit codes 9, 8 and
  // 7 tell which preparation step failed. The function's name is cut out of what complete -p
  // prints: "complete -F _f cmd" gives "_f". It is then called with the command, the current word
  // and the word before it, as bash does. With no candidates printf still prints one newline, so
  // an empty answer reads "\n". LC_ALL=C makes the sort order independent of the machine's locale.
  const std::string script = "source \"$1\" || exit 9\n"
                             "spec=$(complete -p \"$2\") || exit 8\n"
                             "function=${spec#*-F }; function=${function%% *}\n"
                             "COMP_WORDS=(" + array + ")\n"
                             "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
                             "cd \"$3\" || exit 7\n"
                             "COMPREPLY=()\n"
                             "\"$function\" \"${COMP_WORDS[0]}\" \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD-1]}\"\n"
                             "printf '%s\\n' \"${COMPREPLY[@]}\" | LC_ALL=C sort\n";
  // The build's own programs come first in PATH, so a completion function that runs one of them
  // finds the build under test and not an installed copy. HOME is the temporary folder, which
  // keeps the user's own files out of the result.
  const ProgramRun run = run_program(
      "bash", {"--noprofile", "--norc", "-c", script, "bash", BV_COMPLETION_FILE, words[0], folder.string()}, {},
      {{"PATH", std::string(BV_BUILD_BIN_DIR) + ":" + getenv("PATH")}, {"HOME", folder.string()}},
      std::chrono::seconds(30));
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // The exit code is that of the final sort, so an error inside the completion function would not
  // show in it. Its message on standard error does.
  EXPECT_EQ(run.err, "");
  return run.out;
}

TEST(BashCompletion, CompletesOptionsCommandsKeyPathsAndFiles) {
  const TempHome home;
  fs::create_directories(home.path() / "saved");
  { std::ofstream(home.path() / "config.json") << "{}"; }
  { std::ofstream(home.path() / "alert.json") << "{}"; }
  struct Case {
    std::vector<std::string> words;
    std::string candidates;
  };
  // The position of a word decides what is offered. After set server.port comes a value, for which
  // nothing is offered, and the word after that value is a file: "6" gives "\n" but "6000", "conf"
  // gives config.json. An option such as --force does not count as a position, so the word after
  // it is still completed as a key path.
  const Case cases[] = {
      {{"brackenvolde", "--"}, "--autostart\n--help\n--new-webhook-token\n--no-browser\n--port\n--server-module\n--status\n--stop\n--version\n"},
      {{"brackenvolde", "--no"}, "--no-browser\n"},
      {{"brackenvolde", "--autostart", ""}, "off\non\nstatus\n"},
      {{"brackenvolde", "--autostart", "o"}, "off\non\n"},
      {{"brackenvolde", "--port", ""}, "\n"},
      {{"brackenvolde-config", ""}, "accounts\nadd\ncheck\ndiff\nget\nkeys\nremove\nschema\nset\nshow\nunset\n"},
      {{"brackenvolde-config", "s"}, "schema\nset\nshow\n"},
      {{"brackenvolde-config", "u"}, "unset\n"},
      {{"brackenvolde-config", "unset", "server.p"}, "server.port\n"},
      {{"brackenvolde-config", "unset", "server.port", "conf"}, "config.json\n"},
      {{"brackenvolde-config", "remove", "alert_format.l"}, "alert_format.long_keywords\n"},
      {{"brackenvolde-config", "remove", "alert_format.long_keywords", ""}, "\n"},
      {{"brackenvolde-config", "remove", "alert_format.long_keywords", "0", "conf"}, "config.json\n"},
      {{"brackenvolde-config", "--v"}, "--version\n"},
      {{"brackenvolde-config", "set", "--f"}, "--force\n"},
      {{"brackenvolde-config", "get", "server."}, "server.host\nserver.port\n"},
      {{"brackenvolde-config", "set", "strategy.eod_flatten.h"}, "strategy.eod_flatten.hour\n"},
      {{"brackenvolde-config", "set", "--force", "brokers.rithmic.e"}, "brokers.rithmic.enabled\nbrokers.rithmic.env\nbrokers.rithmic.exchange\n"},
      {{"brackenvolde-config", "set", "server.port", "6"}, "\n"},
      {{"brackenvolde-config", "add", "brokers.projectx.acc"}, "brokers.projectx.accounts\n"},
      {{"brackenvolde-config", "set", "server.port", "6000", "conf"}, "config.json\n"},
      {{"brackenvolde-config", "get", "server.port", "sa"}, "saved\n"},
      {{"brackenvolde-config", "check", "a"}, "alert.json\n"},
      {{"brackenvolde-config", "schema", ""}, "\n"},
      {{"brackenvolde-alert", "--s"}, "--source\n"},
      {{"brackenvolde-alert", "--v"}, "--version\n"},
      {{"brackenvolde-alert", "--explain", "al"}, "alert.json\n"},
      {{"brackenvolde-alert", "--source", "a"}, "\n"},
  };
  for (const Case& c : cases) {
    std::string line;
    // The space after each word makes an empty last word visible in the trace as a second space.
    for (const std::string& word : c.words) line += word + " ";
    SCOPED_TRACE(line);
    EXPECT_EQ(complete(c.words, home.path()), c.candidates);
  }
}

}  // namespace
}  // namespace bv::testing

// brackenvolde-alert — normalize trade alerts exactly as the server does.
//   brackenvolde-alert                           the built-in demonstration
//   brackenvolde-alert [--source HINT] FILE...   one payload per file ("-" for stdin)
//   brackenvolde-alert --lines [--source HINT]   JSON Lines on stdin, one record a line
//   brackenvolde-alert --explain [--json] [--source HINT] FILE...
//                                                 why each payload gives its record
//   brackenvolde-alert --explain --lines          one explanation a line
//   brackenvolde-alert --template                 the message to paste into a TradingView alert
// Exit status: 0 when every input was normalized, 1 when any failed, 2 for a usage error.
#include <unistd.h>

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "common/version.hpp"
#include "tools/alert/alert_tool.hpp"

int main(int argc, char** argv) {
  // A closed output is a write error, handled where the write happens, never a signal.
  std::signal(SIGPIPE, SIG_IGN);
  if (argc == 1) {
    // Flushed here: a write error shows only when the buffer goes out.
    if (!(std::cout << bv::alert_tool::demonstration_text() << std::flush)) {
      std::cerr << "brackenvolde-alert: cannot write standard output\n";
      return 1;
    }
    return 0;
  }

  CLI::App app{"Turns TradingView webhooks, relayed Discord messages and other JSON alert "
               "payloads into alert records, as the server does.",
               "brackenvolde-alert"};
  app.set_version_flag("--version", std::string("brackenvolde-alert ") + bv::VERSION);
  app.footer("Without arguments, normalizes two built-in samples and prints them.\n"
             "Exit status: 0 when every input was normalized, 1 when any failed, 2 for a "
             "usage error.");
  std::string source_hint = "unknown";
  bool lines = false;
  bool explain = false;
  bool json = false;
  bool print_template = false;
  std::vector<std::string> files;
  CLI::Option* source_option = app.add_option(
      "--source", source_hint,
      "Where the payloads came from (tradingview, discord, webhook, ...); used "
      "when a payload's keys do not tell");
  CLI::Option* lines_flag =
      app.add_flag("--lines", lines, "Read JSON Lines on standard input, write one record a line");
  CLI::Option* explain_flag = app.add_flag(
      "--explain", explain,
      "Explain each payload instead: source rule, direction tables, text parts, time step, "
      "hints, and the record");
  app.add_flag("--json", json, "With --explain and FILE...: the explanation as a JSON object")
      ->needs(explain_flag)
      ->excludes(lines_flag);
  CLI::Option* file_option = app.add_option("FILE", files, "Files of one payload each; - for standard input")
                                 ->excludes(lines_flag);
  app.add_flag("--template", print_template,
               "Print the message to paste into a TradingView alert, and exit; its alert_name "
               "gives the direction (Long Entry, Short Entry, Flatten)")
      ->excludes(lines_flag)
      ->excludes(explain_flag)
      ->excludes(file_option);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int status = app.exit(error);
    return status == 0 ? 0 : 2;
  }

  if (print_template) {
    if (!(std::cout << bv::alert_tool::RECOMMENDED_MESSAGE << '\n' << std::flush)) {
      std::cerr << "brackenvolde-alert: cannot write standard output\n";
      return 1;
    }
    return 0;
  }

  const std::string hint_warning = bv::alert_tool::unknown_hint_warning(source_hint);
  if (lines) {
    if (!hint_warning.empty()) std::cerr << "brackenvolde-alert: " << hint_warning << "\n";
    const bv::alert_tool::LinesResult result =
        bv::alert_tool::normalize_lines(STDIN_FILENO, STDOUT_FILENO, source_hint,
                                        explain ? bv::alert_tool::LineOutput::explanation
                                                : bv::alert_tool::LineOutput::record);
    if (result.read_failed) std::cerr << "brackenvolde-alert: cannot read standard input\n";
    if (result.write_failed) std::cerr << "brackenvolde-alert: cannot write standard output\n";
    if (result.failed > 0) {
      std::cerr << "brackenvolde-alert: " << result.failed << " of " << result.lines
                << " lines failed\n";
    }
    return result.failed > 0 || result.read_failed || result.write_failed ? 1 : 0;
  }
  if (files.empty()) {
    std::cerr << "brackenvolde-alert: nothing to read: give FILE... or --lines\n"
              << "Run with --help for more information.\n";
    return 2;
  }
  if (!hint_warning.empty()) std::cerr << "brackenvolde-alert: " << hint_warning << "\n";
  const bool ok =
      explain ? bv::alert_tool::explain_files(files, source_hint, source_option->count() > 0, json,
                                              std::cout, std::cerr)
              : bv::alert_tool::normalize_files(files, source_hint, std::cout, std::cerr);
  if (!std::cout.flush()) {
    std::cerr << "brackenvolde-alert: cannot write standard output\n";
    return 1;
  }
  return ok ? 0 : 1;
}

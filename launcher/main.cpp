// The launcher's entry: options only, then the launcher library.
#include <exception>
#include <string>

#include <CLI/CLI.hpp>

#include "launcher/console.hpp"
#include "launcher/launcher.hpp"
#include "launcher/port_choice.hpp"

namespace {

constexpr const char* USAGE = "Usage: brackenvolde [--help] [--no-browser] [--port PORT] [--stop]";

}  // namespace

int main(int argc, char** argv) {
  using namespace bv::launcher;
  CLI::App app{"Brackenvolde Launcher", "brackenvolde"};
  Options options;
  std::string port_text;
  app.add_flag("--no-browser", options.no_browser, "Skip browser open");
  // Taken as text: a number parser would read 023420 as octal and 0x4a39 as hexadecimal.
  auto* port_option = app.add_option("--port", port_text, "Server port")->type_name("PORT");
  port_option->check(CLI::Validator(
      [](std::string& text) {
        return parse_port(text) ? std::string() : "a port is 1 to 65535 in decimal digits, not " + text;
      },
      "1-65535"));
  app.add_flag("--stop", options.stop, "Stop the running instance and wait for it to go");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    exit_now(app.exit(help));
  } catch (const CLI::ParseError& error) {
    print_error_line(USAGE);
    print_error_line(std::string("brackenvolde: error: ") + error.what());
    exit_now(2);
  }
  if (port_option->count() > 0) options.port = parse_port(port_text);
  try {
    exit_now(options.stop ? stop_running_instance() : run(options));
  } catch (const std::exception& error) {
    print_failure_line(std::string("brackenvolde: ") + error.what());
    exit_now(1);
  }
}

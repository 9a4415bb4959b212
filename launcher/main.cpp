// The launcher's entry: options only, then the launcher library.
#include <csignal>
#include <exception>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "common/version.hpp"
#include "launcher/autostart.hpp"
#include "launcher/console.hpp"
#include "launcher/desktop_notice.hpp"
#include "launcher/launcher.hpp"
#include "launcher/paths.hpp"
#include "launcher/port_choice.hpp"

namespace {

// Printed for parse errors only; CLI11 builds the --help text from the options themselves, so a
// new option has to be added here by hand too.
constexpr const char* USAGE =
    "Usage: brackenvolde [--help] [--version] [--no-browser] [--port PORT] [--stop] [--status] "
    "[--autostart on|off|status] [--new-webhook-token] [--server-module PATH]";

// The launcher as a login starts it: this program, without the browser, on the port given.
std::vector<std::string> login_command(const std::string& port_text) {
  std::vector<std::string> command = {bv::launcher::paths().APP_DIR + "/brackenvolde", "--no-browser"};
  // Left out altogether without a port: parse_port takes no empty text, so an empty value would be
  // turned down at login.
  if (!port_text.empty()) command.insert(command.end(), {"--port", port_text});
  return command;
}

}  // namespace

// Parses the options, then hands over to one action; every way out goes through exit_now with the
// process's exit code.
int main(int argc, char** argv) {
  using namespace bv::launcher;
  // Before anything opens a descriptor: a file opened while 0, 1 or 2 is closed would take that
  // number and receive what is printed.
  fill_closed_standard_streams();
  // A closed output (brackenvolde | head -1) is a write error each writer handles, never
  // a signal that ends the launcher and every alert with it.
  std::signal(SIGPIPE, SIG_IGN);
  CLI::App app{"Brackenvolde Launcher", "brackenvolde"};
  app.set_version_flag("--version", std::string("brackenvolde ") + bv::VERSION);
  Options options;
  std::string port_text;
  app.add_flag("--no-browser", options.no_browser, "Skip browser open");
  // Taken as text: a number parser would read 023420 as octal and 0x4a39 as hexadecimal.
  auto* port_option = app.add_option("--port", port_text, "Server port")->type_name("PORT");
  port_option->check(CLI::Validator(
      [](std::string& text) {
        // Empty text passes the value; any other text becomes the parse error, so --port 0 or
        // 65536 ends with exit code 2 below.
        return parse_port(text) ? std::string() : "a port is 1 to 65535 in decimal digits, not " + text;
      },
      "1-65535"));
  auto* stop_flag = app.add_flag("--stop", options.stop, "Stop the running instance and wait for it to go");
  std::string autostart_text;
  auto* autostart_option = app.add_option("--autostart", autostart_text, "Start at login (with --no-browser, and --port if given): on, off or status")
      ->type_name("on|off|status")
      ->excludes(stop_flag)
      ->check(CLI::Validator(
          [](std::string& text) {
            return parse_autostart_action(text) ? std::string() : "on, off or status, not " + text;
          },
          ""));
  app.add_flag("--status", options.status,
               "Say whether this user's instance runs: pid, port, uptime, log, configuration "
               "(exit 0 running, 3 not running)")
      ->excludes(stop_flag)
      ->excludes(autostart_option);
  app.add_flag("--new-webhook-token", options.new_webhook_token,
               "Replace the secret in the webhook's tunnel address (/webhook/TOKEN) and print the new one");
  app.add_option("--server-module", options.server_module,
                 "Host this server component in place of the bundled one: a module built against "
                 "<brackenvolde/server_module.hpp> (.so, .dylib) or a Python file (.py)")
      ->type_name("PATH")
      ->excludes(stop_flag)
      ->excludes(autostart_option);
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& help_or_version) {
    // CLI11 reports --help and --version by throwing. Success derives from ParseError, so it is
    // caught first; the other way round, --help would print a usage error and exit 2.
    exit_now(app.exit(help_or_version));
  } catch (const CLI::ParseError& error) {
    print_error_line(USAGE);
    print_error_line(std::string("brackenvolde: error: ") + error.what());
    exit_now(2);
  }
  // The validator let through only what parse_port reads, so this holds a value: 08080 gives 8080.
  if (port_option->count() > 0) options.port = parse_port(port_text);
  try {
    if (!autostart_text.empty()) {
      // The dereference relies on the validator having accepted the text. The port goes into the
      // login command as typed and is parsed again at each login.
      exit_now(run_autostart(*parse_autostart_action(autostart_text), login_command(port_option->count() > 0 ? port_text : "")));
    }
    // The first action asked for wins, so this order settles the pairs the parser allows: with
    // --stop as well, only the token is replaced.
    if (options.new_webhook_token) exit_now(replace_webhook_token());
    if (options.stop) exit_now(stop_running_instance());
    if (options.status) exit_now(report_instance_status());
    exit_now(run(options));
  } catch (const std::exception& error) {
    // Also reached when paths() throws for an empty HOME. The desktop notice serves a start at
    // login, where no terminal shows the line.
    print_failure_line(std::string("brackenvolde: ") + error.what());
    notify_desktop("Brackenvolde failed", error.what(), Urgency::critical);
    exit_now(1);
  }
}

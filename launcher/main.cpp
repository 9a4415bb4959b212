// The launcher's entry: options only, then the launcher library.
#include <exception>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "launcher/console.hpp"
#include "launcher/launcher.hpp"

namespace {

constexpr const char* USAGE = "Usage: brackenvolde [--help] [--no-browser] [--port PORT]";

}  // namespace

int main(int argc, char** argv) {
  using namespace bv::launcher;
  CLI::App app{"Brackenvolde Launcher", "brackenvolde"};
  Options options;
  app.add_flag("--no-browser", options.no_browser, "Skip browser open");
  app.add_option("--port", options.port, "Server port")->check(CLI::Range(1, 65535));
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    exit_now(app.exit(help));
  } catch (const CLI::ParseError& error) {
    print_error_line(USAGE);
    print_error_line(std::string("brackenvolde: error: ") + error.what());
    exit_now(2);
  }
  try {
    remember_launcher_arguments(std::vector<std::string>(argv + 1, argv + argc));
    exit_now(run(options));
  } catch (const std::exception& error) {
    print_error_line(std::string("brackenvolde: ") + error.what());
    exit_now(1);
  }
}

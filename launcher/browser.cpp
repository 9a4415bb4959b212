/*
 * Builds the setup page's address once and hands it to the platform's opener, then prints the same
 * address for opening by hand if the start fails.
 */
#include "launcher/browser.hpp"

#include <cstring>
#include <string>

#include "launcher/child_process.hpp"
#include "launcher/console.hpp"

namespace bv::launcher {
namespace {

#ifdef __APPLE__
constexpr const char* OPENER = "open";
#else
constexpr const char* OPENER = "xdg-open";
#endif

}  // namespace

bool open_setup_wizard(int port) {
  const std::string url = "http://localhost:" + std::to_string(port) + "/setup";
  print_line("🌐 Opening browser: " + url);
  if (const int error = start_program({OPENER, url}); error != 0) {
    print_line(std::string("⚠️ Could not open browser: ") + std::strerror(error));
    print_line("   Please open manually: " + url);
    return false;
  }
  // Says only that the opener was started; its own exit status is not seen here.
  return true;
}

}  // namespace bv::launcher

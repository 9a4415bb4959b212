/*
 * Watches the file at the launcher's own path by comparing its device and inode with those noted
 * at start. remember_installed_launcher has to run first, since an empty path turns the watch off.
 * When report_replaced_launcher finds a different file, it runs that file to learn its version and
 * keeps the answer, which report_restart_on_running_version reads later. The functions share one
 * static state without a lock.
 */
#include "launcher/installed_version.hpp"

#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <string>

#include "common/version.hpp"
#include "launcher/child_process.hpp"
#include "launcher/console.hpp"
#include "launcher/executable_path.hpp"

namespace bv::launcher {
namespace {

using namespace std::chrono_literals;

constexpr auto VERSION_WAIT = 5s;
constexpr const char* HOW_TO_RESTART = "(brackenvolde --stop, then start it)";

// Device and inode together identify a file, so a new file moved onto the same path is noticed
// even if its size and times match.
struct Installed {
  std::string path;  // the executable's file; empty when it could not be told
  dev_t device = 0;
  ino_t inode = 0;
  // Once another file is there: its version ("" when it did not say).
  std::optional<std::string> other_version;
};

Installed& installed() {
  static Installed state;
  return state;
}

// "0.2.0" from "brackenvolde 0.2.0\n".
std::string version_of(const std::string& executable) {
  // The caller waits here for the answer, for about VERSION_WAIT at most.
  const std::optional<std::string> said = program_output({executable, "--version"}, VERSION_WAIT);
  const std::string lead = "brackenvolde ";
  if (!said || !said->starts_with(lead)) return "";
  // For "brackenvolde 0.2.0\n" the lead is 13 characters and the newline is at 18, so 5 characters
  // are taken. Without a newline the count is huge and substr stops at the end of the text.
  const std::string version = said->substr(lead.size(), said->find('\n') - lead.size());
  return version.find_first_of(" \t\r") == std::string::npos ? version : "";
}

}  // namespace

void remember_installed_launcher() {
  Installed& state = installed();
  try {
    state.path = executable_path().string();
  } catch (const std::exception&) {
    return;  // nothing to watch
  }
  struct stat found {};
  if (::stat(state.path.c_str(), &found) != 0) {
    state.path.clear();
    return;
  }
  state.device = found.st_dev;
  state.inode = found.st_ino;
}

void report_replaced_launcher() {
  Installed& state = installed();
  struct stat found {};
  // Gone is no new version: a package removal stops the launcher before its files go.
  if (state.path.empty() || ::stat(state.path.c_str(), &found) != 0) return;
  if (found.st_dev == state.device && found.st_ino == state.inode) return;
  // The new identity is stored before the version is asked, so a file that gives no answer is
  // still reported once, not on every call.
  state.device = found.st_dev;
  state.inode = found.st_ino;
  state.other_version = version_of(state.path);
  const std::string running = VERSION;
  // The version was assigned just above, so it can be read; an empty one does not match and is
  // reported as another Brackenvolde.
  if (*state.other_version == running) {
    print_line("⚠️ Brackenvolde " + running + " was installed again; this launcher keeps running the copy it started "
               "with until it starts again " + HOW_TO_RESTART);
    return;
  }
  const std::string other = state.other_version->empty() ? "Another Brackenvolde" : "Brackenvolde " + *state.other_version;
  print_line("⚠️ " + other + " is installed now; this launcher keeps running " + running + " until it starts again " +
             HOW_TO_RESTART);
}

void report_restart_on_running_version() {
  const Installed& state = installed();
  // An unset version means no new file was seen, and an equal one means a reinstall: neither needs
  // a line. An empty one still gets it.
  if (!state.other_version || *state.other_version == VERSION) return;
  const std::string other = state.other_version->empty() ? "the one installed since" : "the installed " + *state.other_version;
  print_line(std::string("⚠️ The server restarts on ") + VERSION + ", the version this launcher loaded, not on " + other +
             ": a new start of the launcher brings that one " + HOW_TO_RESTART);
}

}  // namespace bv::launcher

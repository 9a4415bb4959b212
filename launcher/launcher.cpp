// The launcher's start-up and supervision, in the order the user sees them.
#include "launcher/launcher.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/private_directories.hpp"
#include "common/version.hpp"
#include <brackenvolde/config_loader.hpp>
#include "config_check/browser_ports.hpp"
#include "config_check/config_diagnosis.hpp"
#include "config_check/webhook_token.hpp"
#include "launcher/config_notice.hpp"
#include "launcher/console.hpp"
#include "launcher/desktop_notice.hpp"
#include "launcher/installed_version.hpp"
#include "launcher/instance_lock.hpp"
#include "launcher/listen_socket.hpp"
#include "launcher/log_file.hpp"
#include "launcher/paths.hpp"
#include "launcher/port_choice.hpp"
#include "launcher/run_announcement.hpp"
#include "launcher/shutdown.hpp"
#include "launcher/supervisor.hpp"
#include "launcher/time_text.hpp"

namespace bv::launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

void print_banner() {
  print_line("");
  print_line("╔" + repeat("═", 55) + "╗");
  print_line("║    🤖 Brackenvolde — Prop Trading Automation Suite    ║");
  print_line("╚" + repeat("═", 55) + "╝");
  print_line("");
}

std::string url(int port, std::string_view page) {
  return "http://localhost:" + std::to_string(port) + "/" + std::string(page);
}

// Creates the file, or refreshes its modification time. Never through a link, never
// waiting on a pipe, and only a regular file is touched.
void touch(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0 && (errno == ELOOP || errno == ENXIO)) {
    throw std::runtime_error("cannot create " + path + ": not a plain file");
  }
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot create " + path);
  struct stat found {};
  if (::fstat(fd, &found) != 0 || !S_ISREG(found.st_mode)) {
    ::close(fd);
    throw std::runtime_error("cannot create " + path + ": not a plain file");
  }
  ::futimens(fd, nullptr);
  ::close(fd);
}

// A folder of ours that other accounts may write into is narrowed: one of them could plant
// a restart request, or a file where ours go.
void narrow_config_folder() {
  const std::string& dir = paths().CONFIG_DIR;
  struct stat found {};
  if (::lstat(dir.c_str(), &found) != 0 || !S_ISDIR(found.st_mode) || found.st_uid != ::geteuid() ||
      (found.st_mode & (S_IWGRP | S_IWOTH)) == 0) {
    return;
  }
  if (::chmod(dir.c_str(), 0700) == 0) {
    print_line("⚠️ " + dir + " was writable by other accounts: narrowed to 0700");
  }
}

void report_busy_port(int port, bool no_browser) {
  print_line("⚠️ Server already running on port " + std::to_string(port));
  notify_desktop("Brackenvolde did not start",
                 "Something already listens on port " + std::to_string(port) + ".", Urgency::critical);
  if (!no_browser && !fs::exists(paths().FIRST_RUN_FILE)) {
    open_setup_wizard(port);
  } else {
    print_line("   Dashboard: " + url(port, "dashboard"));
    print_line("   Setup: " + url(port, "setup"));
  }
}

void print_summary(int port) {
  print_line("");
  print_line("📊 Dashboard:  " + url(port, "dashboard"));
  print_line("⚙️  Setup:     " + url(port, "setup"));
  print_line("📋 Config:    " + paths().CONFIG_FILE);
  print_line("");
}

// The port the running instance recorded in its state file; it may differ from this
// start's when the configuration changed since.
std::optional<int> running_port() { return wait_for_instance_record().port; }

std::string log_header(int port) {
  return "=== " + utc_time_text(std::time(nullptr)) + " · Brackenvolde " + VERSION + " · pid " +
         std::to_string(::getpid()) + " · port " + std::to_string(port) + " · config " + paths().CONFIG_FILE;
}

// What will not work although the server is up: a configuration that does not load (every
// alert refused) or that check warns about, and a port browsers refuse. The lines are
// printed once the output goes to the log too; the title leads the desktop notification.
struct Trouble {
  std::string title;  // "" when the configuration loads without warnings
  std::vector<std::string> lines;
};

Trouble report_trouble(int port) {
  Trouble trouble;
  const config_tool::ConfigDiagnosis diagnosis = config_tool::diagnose_config_file(paths().CONFIG_FILE);
  trouble.title = config_notice_title(diagnosis);
  if (std::string line = config_notice_line(diagnosis); !line.empty()) trouble.lines.push_back(std::move(line));
  if (std::string refused = config_tool::refused_port_warning(port); !refused.empty()) {
    refused[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(refused[0])));
    trouble.lines.push_back("⚠️ " + refused);
  }
  for (const std::string& line : trouble.lines) print_line(line);
  return trouble;
}

void notify_readiness(Readiness readiness, int port, const Trouble& trouble) {
  std::string body = "Dashboard: " + url(port, "dashboard");
  for (const std::string& line : trouble.lines) body += "\n" + line;
  std::string title = trouble.title;
  if (title.empty()) {
    title = readiness == Readiness::ready ? "Brackenvolde is ready" : "Brackenvolde may still be starting";
  }
  notify_desktop(title, body, trouble.lines.empty() ? Urgency::normal : Urgency::critical);
}

void print_readiness(Readiness readiness) {
  print_line(readiness == Readiness::ready ? "✅ Server ready" : "⚠️ Server may still be starting...");
}

// After a restart: the fresh run's readiness and the trouble as it is now, so that a line
// about a file fixed since does not stand as the last word. Notified only with trouble.
void announce_restarted_run(Readiness readiness, int port) {
  print_readiness(readiness);
  const Trouble trouble = report_trouble(port);
  if (!trouble.lines.empty()) notify_readiness(readiness, port, trouble);
}

// What every server run is told: the launcher's flags, and always the port, so that the
// server and the launcher cannot disagree about it; the sockets when the launcher holds them.
std::vector<std::string> server_arguments(const Options& options, int port, const std::vector<int>& listen_fds) {
  std::vector<std::string> arguments;
  if (options.no_browser) arguments.emplace_back("--no-browser");
  arguments.insert(arguments.end(), {"--port", std::to_string(port)});
  for (const int fd : listen_fds) arguments.insert(arguments.end(), {"--listen-fd", std::to_string(fd)});
  return arguments;
}

// The launcher's sockets on 127.0.0.1 and [::1], for a module that takes them: none when
// 127.0.0.1 cannot be bound (the module then binds the port itself, and fails as such a
// run fails); 127.0.0.1 alone where the system has no IPv6. Nothing, errno EADDRINUSE,
// when another program holds [::1]:port: browsers try "localhost" there first, so it
// would get the pages and the alerts.
std::optional<std::vector<int>> listen_on_loopbacks(int port) {
  std::vector<int> fds;
  const int v4 = listen_on_loopback(port);
  if (v4 < 0) return fds;
  fds.push_back(v4);
  const int v6 = listen_on_loopback6(port);
  if (v6 >= 0) {
    fds.push_back(v6);
  } else if (errno == EADDRINUSE) {
    ::close(v4);
    errno = EADDRINUSE;
    return std::nullopt;
  }
  return fds;
}

// The setup page opens again at the next start when this fails; not a reason to stop.
void mark_first_run_complete() {
  try {
    touch(paths().FIRST_RUN_FILE);
  } catch (const std::exception& error) {
    print_line(std::string("⚠️ ") + error.what() + " — the setup page opens again at the next start");
  }
}

}  // namespace

bool ensure_config() {
  create_private_directories(paths().CONFIG_DIR);
  narrow_config_folder();
  // Held from the look to the save: a `set` that saves meanwhile is either done before the
  // look, and its file stays, or waits until the defaults are written, and changes them.
  const config_loader::ConfigFileLock lock(paths().CONFIG_FILE, config_loader::SAVE_LOCK_WAIT);
  std::error_code ignored;
  if (fs::exists(fs::symlink_status(paths().CONFIG_FILE, ignored))) return false;
  config_loader::save_config(config_loader::load_config());
  print_line("📄 Created default config: " + paths().CONFIG_FILE);
  return true;
}

void ensure_webhook_token() {
  try {
    config_tool::ensure_webhook_token(paths().WEBHOOK_TOKEN_FILE);
  } catch (const std::exception& error) {
    print_line(std::string("⚠️ ") + error.what() + " — the webhook has no tunnel address until it can be made");
  }
}

int replace_webhook_token() {
  create_private_directories(paths().CONFIG_DIR);
  const std::string token = config_tool::ensure_webhook_token(paths().WEBHOOK_TOKEN_FILE, true);
  print_line("🔑 New tunnel path: /webhook/" + token);
  print_line("   The old one no longer works: give TradingView https://<your tunnel>/webhook/" + token);
  return 0;
}

int run(const Options& options) {
  if (!options.server_module.empty()) use_server_module(options.server_module);
  print_banner();
  const int port = choose_port(options.port);
  if (!acquire_lock(port)) {
    print_line("⚠️ Brackenvolde is already running.");
    if (!options.no_browser) open_setup_wizard(running_port().value_or(port));
    return 0;
  }
  // Held from here to the end, for a module that takes them: no other process can bind the
  // port between two runs.
  const std::optional<std::vector<int>> listen_fds =
      server_takes_listen_fd() ? listen_on_loopbacks(port) : std::vector<int>{};
  if (!listen_fds || (listen_fds->empty() && check_server_running(port))) {
    report_busy_port(port, options.no_browser);
    return 0;
  }
  const bool first_time = ensure_config();
  ensure_webhook_token();
  remember_installed_launcher();
  remember_server_arguments(server_arguments(options, port, *listen_fds));
  set_log_header(log_header(port));
  Supervisor server(!listen_fds->empty() ? ReadyProbe::http_answer : ReadyProbe::connect);
  server.drop_stale_restart_request();
  server.start_first_run();
  wait_for_run_announcement(2s);
  print_line("⏳ Waiting for server...");
  const Readiness readiness = server.wait_until_ready(port, READY_TIMEOUT_SECONDS);
  if (readiness == Readiness::run_ended) return server.exit_status();
  print_readiness(readiness);
  record_log_file(log_file_in_use());
  notify_readiness(readiness, port, report_trouble(port));
  if (!options.no_browser && (first_time || !fs::exists(paths().FIRST_RUN_FILE))) {
    std::this_thread::sleep_for(500ms);
    // Only a page that could be shown counts: otherwise the next start tries again.
    if (open_setup_wizard(port)) mark_first_run_complete();
  }
  // From here a shutdown signal gets the goodbye: one seen on screen means it works.
  take_over_shutdown_signals();
  print_summary(port);
  return server.supervise(port, [port](Readiness restarted) { announce_restarted_run(restarted, port); });
}

}  // namespace bv::launcher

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
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/private_directories.hpp"
#include "common/version.hpp"
#include <brackenvolde/config_loader.hpp>
#include "config_check/browser_ports.hpp"
#include "config_check/config_diagnosis.hpp"
#include "launcher/config_notice.hpp"
#include "launcher/console.hpp"
#include "launcher/desktop_notice.hpp"
#include "launcher/instance_lock.hpp"
#include "launcher/listen_socket.hpp"
#include "launcher/log_file.hpp"
#include "launcher/paths.hpp"
#include "launcher/port_choice.hpp"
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

// Creates the file, or refreshes its modification time.
void touch(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot create " + path);
  ::futimens(fd, nullptr);
  ::close(fd);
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

// The port the running instance recorded in the lock file; it may differ from this start's
// when the configuration changed since.
std::optional<int> running_port() {
  const int fd = open_lock_file(O_RDONLY);
  if (fd < 0) return std::nullopt;
  const std::optional<int> port = wait_for_instance_record(fd).port;
  ::close(fd);
  return port;
}

std::string log_header(int port) {
  return "=== " + utc_time_text(std::time(nullptr)) + " · Brackenvolde " + VERSION + " · pid " +
         std::to_string(::getpid()) + " · port " + std::to_string(port) + " · config " + paths().CONFIG_FILE;
}

// Lines about what will not work although the server is up: a configuration that does not
// load (every alert refused) or that check warns about, and a port browsers refuse. Printed
// once the output goes to the log too; returned for the desktop notification.
std::vector<std::string> report_trouble(int port) {
  std::vector<std::string> lines;
  const std::string config = config_notice_line(config_tool::diagnose_config_file(paths().CONFIG_FILE));
  if (!config.empty()) lines.push_back(config);
  if (std::string refused = config_tool::refused_port_warning(port); !refused.empty()) {
    refused[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(refused[0])));
    lines.push_back("⚠️ " + refused);
  }
  for (const std::string& line : lines) print_line(line);
  return lines;
}

void notify_readiness(Readiness readiness, int port, const std::vector<std::string>& trouble) {
  std::string body = "Dashboard: " + url(port, "dashboard");
  for (const std::string& line : trouble) body += "\n" + line;
  notify_desktop(readiness == Readiness::ready ? "Brackenvolde is ready" : "Brackenvolde may still be starting",
                 body, trouble.empty() ? Urgency::normal : Urgency::critical);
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
  } catch (const std::system_error& error) {
    print_line(std::string("⚠️ ") + error.what() + " — the setup page opens again at the next start");
  }
}

}  // namespace

bool ensure_config() {
  create_private_directories(paths().CONFIG_DIR);
  if (fs::exists(paths().CONFIG_FILE)) return false;
  config_loader::save_config(config_loader::load_config());
  print_line("📄 Created default config: " + paths().CONFIG_FILE);
  return true;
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
  remember_server_arguments(server_arguments(options, port, *listen_fds));
  set_log_header(log_header(port));
  Supervisor server(!listen_fds->empty() ? ReadyProbe::http_answer : ReadyProbe::connect);
  server.drop_stale_restart_request();
  server.start_first_run();
  print_line("⏳ Waiting for server...");
  const Readiness readiness = server.wait_until_ready(port, 15);
  if (readiness == Readiness::run_ended) return server.exit_status();
  print_line(readiness == Readiness::ready ? "✅ Server ready" : "⚠️ Server may still be starting...");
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
  return server.supervise();
}

}  // namespace bv::launcher

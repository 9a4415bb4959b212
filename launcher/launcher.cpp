// The launcher's start-up and supervision, in the order the user sees them.
#include "launcher/launcher.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <time.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "config/config_loader.hpp"
#include "launcher/console.hpp"
#include "launcher/paths.hpp"
#include "launcher/threads.hpp"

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

void remove_marker(const std::string& path) {
  std::error_code ignored;  // already gone is fine
  fs::remove(path, ignored);
}

// Waits up to `period` for Ctrl-C (blocked in every thread during supervision); on one,
// says goodbye and ends the process.
void sleep_or_shut_down(std::chrono::milliseconds period) {
  const sigset_t interrupt = interrupt_signal_set();
  const auto deadline = std::chrono::steady_clock::now() + period;
  for (;;) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= 0ms) return;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    const timespec timeout{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    if (::sigtimedwait(&interrupt, nullptr, &timeout) == SIGINT) {
      print_line("");
      print_line("🛑 Shutting down...");
      exit_now(0);
    }
  }
}

// From here on Ctrl-C is taken by sleep_or_shut_down. Blocked just before the summary, so
// that one seen on screen means an interrupt gets the goodbye message.
void take_over_ctrl_c() {
  const sigset_t interrupt = interrupt_signal_set();
  pthread_sigmask(SIG_BLOCK, &interrupt, nullptr);
}

void supervise(std::shared_ptr<const std::atomic<bool>> watched) {
  const std::string& restart_file = paths().RESTART_FILE;
  while (!watched->load()) {
    if (fs::exists(restart_file)) {
      print_line("🔄 Restart signal detected — restarting server...");
      remove_marker(restart_file);
      sleep_or_shut_down(1s);
      watched = start_server_thread();  // the old run winds down on its own
    }
    sleep_or_shut_down(1s);
  }
}

}  // namespace

bool ensure_config() {
  fs::create_directories(paths().CONFIG_DIR);
  if (fs::exists(paths().CONFIG_FILE)) return false;
  config_loader::save_config(config_loader::load_config());
  print_line("📄 Created default config: " + paths().CONFIG_FILE);
  return true;
}

int run(const Options& options) {
  print_banner();
  if (!acquire_lock()) {
    print_line("⚠️ Brackenvolde is already running.");
    if (!options.no_browser) open_setup_wizard(options.port);
    return 0;
  }
  if (check_server_running(options.port)) {
    print_line("⚠️ Server already running on port " + std::to_string(options.port));
    if (!options.no_browser && !fs::exists(paths().FIRST_RUN_FILE)) {
      open_setup_wizard(options.port);
    } else {
      print_line("   Dashboard: " + url(options.port, "dashboard"));
      print_line("   Setup: " + url(options.port, "setup"));
    }
    return 0;
  }
  const bool first_time = ensure_config();
  remove_marker(paths().RESTART_FILE);  // a request left from an earlier run

  auto watched = start_server_thread();
  print_line("⏳ Waiting for server...");
  if (wait_for_server(options.port, 15)) {
    print_line("✅ Server ready");
  } else {
    print_line("⚠️ Server may still be starting...");
  }
  if (!options.no_browser && (first_time || !fs::exists(paths().FIRST_RUN_FILE))) {
    std::this_thread::sleep_for(500ms);
    open_setup_wizard(options.port);
    touch(paths().FIRST_RUN_FILE);
  }
  take_over_ctrl_c();
  print_line("");
  print_line("📊 Dashboard:  " + url(options.port, "dashboard"));
  print_line("⚙️  Setup:     " + url(options.port, "setup"));
  print_line("📋 Config:    " + paths().CONFIG_FILE);
  print_line("");
  supervise(std::move(watched));
  return 0;
}

}  // namespace bv::launcher

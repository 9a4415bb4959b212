// The module's entry point: reads the launcher's arguments and serves one run.
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <filesystem>
#include <string>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include "common/allocator_reuse.hpp"
#include "common/home_path.hpp"
#include <brackenvolde/config_loader.hpp>
#include <brackenvolde/server_module.hpp>
#include "config_check/server_port.hpp"
#include "server/http/hand_over.hpp"
#include "server/log_line.hpp"
#include "server/notice_limit.hpp"
#include "server/server_run.hpp"

namespace {

// The folder this module was loaded from: its resources sit beside it.
std::string module_dir() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&brackenvolde_server_main), &info) == 0 ||
      info.dli_fname == nullptr) {
    return ".";
  }
  return std::filesystem::absolute(info.dli_fname).parent_path().string();
}

std::atomic<ServerNotifyFunction> launcher_notifier{nullptr};

// Refused alerts come in bursts (a broken template fires on every bar): one notification a
// minute for the whole process, restarts included; the dashboard and the log keep the rest.
void notify_limited(const std::string& summary, const std::string& body) {
  static bv::server::NoticeLimit limit(std::chrono::minutes(1));
  const ServerNotifyFunction notify = launcher_notifier.load();
  if (notify == nullptr || !limit.take(bv::server::NoticeLimit::Clock::now())) return;
  notify(summary.c_str(), body.c_str());
}

}  // namespace

int brackenvolde_server_takes_listen_fd() { return 1; }

void brackenvolde_server_set_notifier(ServerNotifyFunction notify) { launcher_notifier.store(notify); }

int brackenvolde_server_main(int argc, char** argv) {
  // Bodies up to the cap are read into trees of a few megabytes, one after another.
  bv::keep_large_blocks_for_reuse(bv::server::PARSING_SLOTS);
  try {
    bv::server::RunSettings settings;
    CLI::App app{"Brackenvolde server"};
    app.allow_extras();  // the launcher's own options (--no-browser) pass through
    int port = 0;
    auto* port_option = app.add_option("--port", port, "Port to serve on")->check(CLI::Range(1, bv::config_check::MAX_PORT));
    app.add_option("--listen-fd", settings.listen_fds, "The launcher's listening sockets, one each")
        ->check(CLI::NonNegativeNumber);
    app.parse(argc, argv);
    if (port_option->count() > 0) settings.port = port;
    // Runs on the launcher's sockets follow one another in this process: each hands its
    // open connections to the next.
    if (!settings.listen_fds.empty()) settings.hand_over = &bv::server::http::process_hand_over();
    settings.resource_dir = module_dir();
    settings.config_path = bv::config_loader::DEFAULT_CONFIG_PATH;
    settings.restart_file = bv::expand_home(std::string("~/.config/brackenvolde/") + RESTART_MARKER_NAME);
    settings.extension_origins = BV_RELAY_EXTENSION_ORIGINS;
    settings.notify = &notify_limited;
    return bv::server::ServerRun(std::move(settings)).run();
  } catch (const std::exception& error) {
    bv::server::write_line(STDERR_FILENO, std::string("server: ") + error.what());
    return 1;
  }
}

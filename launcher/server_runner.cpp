// Hosting the server module: find it, point its companion libraries at BASE_DIR, send the
// process's output to the log, and run its entry point in the calling thread.
#include <dlfcn.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "launcher/console.hpp"
#include "launcher/desktop_notice.hpp"
#include "launcher/launcher.hpp"
#include "launcher/log_file.hpp"
#include "launcher/paths.hpp"
#include "launcher/run_announcement.hpp"
#include <brackenvolde/server_module.hpp>
#include "launcher/threads.hpp"

namespace bv::launcher {
namespace {

namespace fs = std::filesystem;

std::vector<std::string>& server_arguments() {
  static std::vector<std::string> arguments;  // written once, before any server thread
  return arguments;
}

std::string& chosen_server_module() {
  static std::string path;  // written once, before any server thread
  return path;
}

std::string locate_server_module() {
  if (!chosen_server_module().empty()) return chosen_server_module();
  if (fs::exists(paths().SERVER_SCRIPT)) return paths().SERVER_SCRIPT;
  return (fs::path(paths().BASE_DIR) / ".." / server_module_file_name()).string();
}

// What the first run loaded, for every later run: a restart never loads files a package
// upgrade put at the same paths since, which are of another version.
struct Loaded {
  std::mutex mutex;
  bool companions = false;
  void* module = nullptr;
};

Loaded& loaded() {
  static Loaded state;
  return state;
}

// Loading the companions by full path first makes the module bind to these copies rather
// than any others its own search path would find.
void preload_companion_libraries() {
  const std::lock_guard lock(loaded().mutex);
  if (std::exchange(loaded().companions, true)) return;
  const char* names[] = {BV_CONFIG_LIBRARY_FILE_NAME, BV_ALERTS_LIBRARY_FILE_NAME};
  for (const char* name : names) {
    const fs::path library = fs::path(paths().BASE_DIR) / name;
    if (fs::exists(library)) ::dlopen(library.c_str(), RTLD_NOW | RTLD_GLOBAL);
  }
}

// RTLD_LOCAL: the module's own symbols stay its own. Loaded once: a restart reuses the
// loaded image, and the module keeps each run's state to the run.
void* load_module(const std::string& module_path) {
  const std::lock_guard lock(loaded().mutex);
  if (loaded().module == nullptr) loaded().module = ::dlopen(module_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  return loaded().module;
}

// The module's way to a desktop notification: nothing thrown may cross back into it.
void notify_for_server(const char* summary, const char* body) noexcept {
  try {
    notify_desktop(summary != nullptr ? summary : "", body != nullptr ? body : "");
  } catch (...) {
    // Like a missing notifier: nothing to show, nothing to fail.
  }
}

int call_server_entry(const std::string& module_path) {
  void* handle = load_module(module_path);
  if (handle == nullptr) throw std::runtime_error(std::string("cannot load server: ") + ::dlerror());
  auto entry = reinterpret_cast<ServerMainFunction>(::dlsym(handle, SERVER_ENTRY_SYMBOL));
  if (entry == nullptr) {
    throw std::runtime_error(module_path + ": no " + SERVER_ENTRY_SYMBOL + " entry point");
  }
  if (auto set_notifier = reinterpret_cast<ServerSetNotifierFunction>(::dlsym(handle, SERVER_SET_NOTIFIER_SYMBOL))) {
    set_notifier(&notify_for_server);
  }
  std::vector<std::string> arguments{module_path};
  for (const std::string& argument : server_arguments()) arguments.push_back(argument);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  return entry(static_cast<int>(arguments.size()), argv.data());
}

}  // namespace

void use_server_module(const std::string& path) {
  // Absolute, so that the "Server:" line and every run name the same file.
  chosen_server_module() = fs::absolute(path).lexically_normal().string();
}

void remember_server_arguments(std::vector<std::string> arguments) {
  server_arguments() = std::move(arguments);
}

bool server_takes_listen_fd() {
  const std::string module_path = locate_server_module();
  if (!fs::exists(module_path)) return false;
  preload_companion_libraries();
  void* handle = load_module(module_path);
  if (handle == nullptr) return false;
  auto takes = reinterpret_cast<ServerTakesListenFdFunction>(::dlsym(handle, SERVER_TAKES_LISTEN_FD_SYMBOL));
  return takes != nullptr && takes() != 0;
}

void ServerRunState::finish(std::string failure) {
  failure_ = std::move(failure);
  ended_.store(true, std::memory_order_release);
}

int run_server() {
  const std::string module_path = locate_server_module();
  if (!fs::exists(module_path)) {
    print_line("❌ Server script not found: " + module_path);
    notify_desktop("Brackenvolde failed", "Server script not found: " + module_path, Urgency::critical);
    exit_now(1);
  }
  print_line("🚀 Starting Brackenvolde...");
  print_line("   Server: " + module_path);
  preload_companion_libraries();
  redirect_output_to_log();  // when it fails, output stays where it was
  announce_run_started();
  return call_server_entry(module_path);
}

std::string server_thread_fn() {
  try {
    const int status = run_server();
    return status == 0 ? "" : "exit status " + std::to_string(status);
  } catch (const std::exception& error) {
    print_error_line(std::string("server run failed: ") + error.what());
    return error.what();
  } catch (...) {
    print_error_line("server run failed: unknown error");
    return "unknown error";
  }
}

std::shared_ptr<const ServerRunState> start_server_thread() {
  auto state = std::make_shared<ServerRunState>();
  start_detached_without_shutdown_signals([state] {
    std::string failure = server_thread_fn();
    announce_run_started();  // a run that failed before its opening lines: no one waits for them
    state->finish(std::move(failure));
  });
  return state;
}

}  // namespace bv::launcher

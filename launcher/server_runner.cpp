// Hosting the server module: find it, point its companion libraries at BASE_DIR, send the
// process's output to the log, and run its entry point on a thread of its own.
#include "launcher/server_runner.hpp"

#include <dlfcn.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <brackenvolde/server_module.hpp>
#include "launcher/console.hpp"
#include "launcher/desktop_notice.hpp"
#include "launcher/log_file.hpp"
#include "launcher/module_trust.hpp"
#include "launcher/paths.hpp"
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

// Loading the companions by full path first makes the module bind to these copies rather
// than any others its own search path would find.
void preload_companion_libraries() {
  const char* names[] = {BV_CONFIG_LIBRARY_FILE_NAME, BV_ALERTS_LIBRARY_FILE_NAME};
  for (const char* name : names) {
    const fs::path library = fs::path(paths().BASE_DIR) / name;
    if (fs::exists(library)) ::dlopen(library.c_str(), RTLD_NOW | RTLD_GLOBAL);
  }
}

// RTLD_LOCAL: the module's own symbols stay its own. A restart reuses the loaded image;
// the module keeps each run's state to the run.
void* load_module(const std::string& module_path) {
  return ::dlopen(module_path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

// The module's way to a desktop notification: nothing thrown may cross back into it.
void notify_for_server(const char* summary, const char* body) noexcept {
  try {
    notify_desktop(summary != nullptr ? summary : "", body != nullptr ? body : "");
  } catch (...) {
    // Like a missing notifier: nothing to show, nothing to fail.
  }
}

// module_path is what the module is told it was loaded from; load_path, the file itself.
int call_server_entry(const std::string& module_path, const std::string& load_path) {
  void* handle = load_module(load_path);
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
  const ModuleCheck check = check_server_module(module_path);
  if (!check.refusal.empty()) return false;  // never loaded; run_server says why
  preload_companion_libraries();
  void* handle = load_module(check.load_path);
  if (handle == nullptr) return false;
  auto takes = reinterpret_cast<ServerTakesListenFdFunction>(::dlsym(handle, SERVER_TAKES_LISTEN_FD_SYMBOL));
  return takes != nullptr && takes() != 0;
}

RunEnd run_server() {
  const std::string module_path = locate_server_module();
  if (!fs::exists(module_path)) return {module_path, {}, {}};
  // Each run loads the path anew, so each run checks it anew.
  const ModuleCheck check = check_server_module(module_path);
  if (!check.refusal.empty()) return {std::nullopt, "Server module refused: " + module_path + ": " + check.refusal, {}};
  print_line("🚀 Starting Brackenvolde...");
  print_line("   Server: " + module_path);
  preload_companion_libraries();
  redirect_output_to_log();  // when it fails, output stays where it was
  const int status = call_server_entry(module_path, check.load_path);
  return {std::nullopt, {}, status == 0 ? "" : "exit status " + std::to_string(status)};
}

RunEnd server_thread_fn() {
  try {
    return run_server();
  } catch (const std::exception& error) {
    print_error_line(std::string("server run failed: ") + error.what());
    return {std::nullopt, {}, error.what()};
  } catch (...) {
    print_error_line("server run failed: unknown error");
    return {std::nullopt, {}, "unknown error"};
  }
}

void ServerRunState::finish(RunEnd end) {
  end_ = std::move(end);
  ended_.store(true, std::memory_order_release);
}

std::shared_ptr<const ServerRunState> start_server_thread() {
  auto state = std::make_shared<ServerRunState>();
  start_detached_without_shutdown_signals([state] { state->finish(server_thread_fn()); });
  return state;
}

}  // namespace bv::launcher

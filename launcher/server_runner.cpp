// Hosting the server component: find it, point its companion libraries at BASE_DIR, send
// the process's output to the log, and run its entry point (or the Python host's) in the
// calling thread.
#include <dlfcn.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "launcher/console.hpp"
#include "launcher/desktop_notice.hpp"
#include "launcher/launcher.hpp"
#include "launcher/log_file.hpp"
#include "launcher/paths.hpp"
#include "launcher/server_component.hpp"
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

int call_server_entry(const ServerComponent& component) {
  void* handle = load_module(component.module_path);
  if (handle == nullptr) throw std::runtime_error(std::string("cannot load server: ") + ::dlerror());
  auto entry = reinterpret_cast<ServerMainFunction>(::dlsym(handle, SERVER_ENTRY_SYMBOL));
  if (entry == nullptr) {
    throw std::runtime_error(component.module_path + ": no " + SERVER_ENTRY_SYMBOL + " entry point");
  }
  if (auto set_notifier = reinterpret_cast<ServerSetNotifierFunction>(::dlsym(handle, SERVER_SET_NOTIFIER_SYMBOL))) {
    set_notifier(&notify_for_server);
  }
  if (auto flush = reinterpret_cast<ServerFlushOutputFunction>(::dlsym(handle, SERVER_FLUSH_OUTPUT_SYMBOL))) {
    set_exit_flush(flush);
  }
  std::vector<std::string> arguments{component.path};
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
  const ServerComponent component = find_server_component(chosen_server_module());
  if (!component.problem.empty()) return false;
  preload_companion_libraries();
  void* handle = load_module(component.module_path);
  if (handle == nullptr) return false;
  if (component.kind == ComponentKind::python) {
    auto takes = reinterpret_cast<ServerComponentTakesListenFdFunction>(
        ::dlsym(handle, SERVER_COMPONENT_TAKES_LISTEN_FD_SYMBOL));
    return takes != nullptr && takes(component.path.c_str()) != 0;
  }
  auto takes = reinterpret_cast<ServerTakesListenFdFunction>(::dlsym(handle, SERVER_TAKES_LISTEN_FD_SYMBOL));
  return takes != nullptr && takes() != 0;
}

void ServerRunState::finish(std::string failure) {
  failure_ = std::move(failure);
  ended_.store(true, std::memory_order_release);
}

int run_server() {
  const ServerComponent component = find_server_component(chosen_server_module());
  if (!component.problem.empty()) {
    print_line("❌ " + component.problem);
    notify_desktop("Brackenvolde failed", component.problem, Urgency::critical);
    exit_now(1);
  }
  print_line("🚀 Starting Brackenvolde...");
  print_line("   Server: " + component.path);
  preload_companion_libraries();
  redirect_output_to_log();  // when it fails, output stays where it was
  return call_server_entry(component);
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
  start_detached_without_shutdown_signals([state] { state->finish(server_thread_fn()); });
  return state;
}

}  // namespace bv::launcher

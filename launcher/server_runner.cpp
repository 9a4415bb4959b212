// Hosting the server module: find it, point its companion libraries at BASE_DIR, send the
// process's output to the log, and run its entry point in the calling thread.
#include <dlfcn.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "launcher/console.hpp"
#include "launcher/launcher.hpp"
#include "launcher/paths.hpp"
#include "launcher/server_entry.hpp"
#include "launcher/threads.hpp"

namespace bv::launcher {
namespace {

namespace fs = std::filesystem;

std::vector<std::string>& launcher_arguments() {
  static std::vector<std::string> arguments;  // written once, before any server thread
  return arguments;
}

std::string locate_server_module() {
  if (fs::exists(paths().SERVER_SCRIPT)) return paths().SERVER_SCRIPT;
  return (fs::path(paths().BASE_DIR) / ".." / server_module_file_name()).string();
}

// Loading the companions by full path first makes the module bind to these copies rather
// than any others its own search path would find.
void preload_companion_libraries() {
#ifdef __APPLE__
  const char* names[] = {"libbv_config.dylib", "libbv_alerts.dylib"};
#else
  const char* names[] = {"libbv_config.so", "libbv_alerts.so"};
#endif
  for (const char* name : names) {
    const fs::path library = fs::path(paths().BASE_DIR) / name;
    if (fs::exists(library)) ::dlopen(library.c_str(), RTLD_NOW | RTLD_GLOBAL);
  }
}

int call_server_entry(const std::string& module_path) {
  // RTLD_LOCAL: the module's own symbols stay its own. A restart reuses the loaded image;
  // the module keeps each run's state to the run.
  void* handle = ::dlopen(module_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) throw std::runtime_error(std::string("cannot load server: ") + ::dlerror());
  auto entry = reinterpret_cast<ServerMainFunction>(::dlsym(handle, SERVER_ENTRY_SYMBOL));
  if (entry == nullptr) {
    throw std::runtime_error(module_path + ": no " + SERVER_ENTRY_SYMBOL + " entry point");
  }
  std::vector<std::string> arguments{module_path};
  for (const std::string& argument : launcher_arguments()) arguments.push_back(argument);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  return entry(static_cast<int>(arguments.size()), argv.data());
}

}  // namespace

void remember_launcher_arguments(std::vector<std::string> arguments) {
  launcher_arguments() = std::move(arguments);
}

void run_server() {
  const std::string module_path = locate_server_module();
  if (!fs::exists(module_path)) {
    print_line("❌ Server script not found: " + module_path);
    exit_now(1);
  }
  print_line("🚀 Starting Brackenvolde...");
  print_line("   Server: " + module_path);
  preload_companion_libraries();
  redirect_output_to(paths().LOG_FILE);  // when it fails, output stays where it was
  call_server_entry(module_path);
}

void server_thread_fn() {
  try {
    run_server();
  } catch (const std::exception& error) {
    print_error_line(std::string("server run failed: ") + error.what());
  } catch (...) {
    print_error_line("server run failed: unknown error");
  }
}

std::shared_ptr<const std::atomic<bool>> start_server_thread() {
  auto finished = std::make_shared<std::atomic<bool>>(false);
  start_detached_without_sigint([finished] {
    server_thread_fn();
    finished->store(true);
  });
  return finished;
}

}  // namespace bv::launcher

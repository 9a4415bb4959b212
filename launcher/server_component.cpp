/*
 * Picks the component's file, then works out from its extension what gets loaded and whether
 * anything stands in the way. The search settles on one path even when nothing exists there, so
 * that a missing file can be named. A missing, unsuitable or refused file is reported in problem,
 * with the paths still filled in.
 */
#include "launcher/server_component.hpp"

#include <filesystem>
#include <string>

#include "launcher/paths.hpp"
#include "launcher/trusted_file.hpp"

namespace bv::launcher {
namespace {

namespace fs = std::filesystem;

constexpr const char* PYTHON_EXTENSION = ".py";

bool is_native_extension(const fs::path& extension) { return extension == ".so" || extension == ".dylib"; }

// The bundled component's two candidates in folder: the native module first.
fs::path bundled_in(const fs::path& folder) {
  const fs::path native = folder / server_module_file_name();
  if (fs::exists(native)) return native;
  const fs::path python = fs::path(native).replace_extension(PYTHON_EXTENSION);
  return fs::exists(python) ? python : native;
}

fs::path locate(const std::string& chosen) {
  // A chosen path is final: when it is missing, the bundled component does not step in.
  if (!chosen.empty()) return chosen;
  const fs::path base = paths().BASE_DIR;
  const fs::path found = bundled_in(base);
  // With nothing in either folder this is the parent folder's native path, which the caller then
  // finds missing.
  return fs::exists(found) ? found : bundled_in(base / "..");
}

std::string refusal(const std::string& path) {
  const std::string why = untrusted_because(path);
  return why.empty() ? "" : "Refusing to load " + path + ": " + why;
}

}  // namespace

ServerComponent find_server_component(const std::string& chosen) {
  ServerComponent component;
  const fs::path path = locate(chosen);
  component.path = path.string();
  component.module_path = component.path;
  if (!fs::exists(path)) {
    component.problem = "Server script not found: " + component.path;
  } else if (path.extension() == PYTHON_EXTENSION) {
    component.kind = ComponentKind::python;
    component.module_path = (fs::path(paths().BASE_DIR) / python_host_file_name()).string();
    if (!fs::exists(component.module_path)) {
      component.problem = "Python host not found: " + component.module_path + " (it runs " + component.path + ")";
    } else {
      component.problem = refusal(component.path);
      // The host is examined only once the component has passed, so when both would be refused the
      // message names the component.
      if (component.problem.empty()) component.problem = refusal(component.module_path);
    }
  } else if (!is_native_extension(path.extension())) {
    component.problem = "Not a server component: " + component.path +
                        " (a native module ends in .so or .dylib, a Python one in .py)";
  } else {
    component.problem = refusal(component.path);
  }
  return component;
}

std::string python_host_file_name() { return BV_PYTHON_HOST_FILE_NAME; }

}  // namespace bv::launcher

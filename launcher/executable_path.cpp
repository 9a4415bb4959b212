#include "launcher/executable_path.hpp"

#include <stdlib.h>

#include <cerrno>
#include <memory>
#include <string>
#include <system_error>

#ifdef __APPLE__
#include <mach-o/dyld.h>

#include <cstdint>
#endif

namespace bv::launcher {
namespace {

namespace fs = std::filesystem;

#ifdef __APPLE__
// <mach-o/dyld.h>: _NSGetExecutablePath returns -1 and sets *bufsize to the size needed
// when the buffer is too small, 0 once it has copied the path. The path may be a symbolic
// link or hold "..": realpath resolves it below.
std::string unresolved_executable_path() {
  std::uint32_t size = 0;
  ::_NSGetExecutablePath(nullptr, &size);
  std::string path(size, '\0');
  if (::_NSGetExecutablePath(path.data(), &size) != 0) {
    throw fs::filesystem_error("cannot tell the executable's path",
                               std::make_error_code(std::errc::filename_too_long));
  }
  path.resize(path.find('\0'));
  return path;
}
#else
std::string unresolved_executable_path() { return "/proc/self/exe"; }
#endif

}  // namespace

fs::path executable_path() {
  const std::string path = unresolved_executable_path();
  // realpath with no buffer allocates one of the right size (POSIX.1-2008).
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                             &std::free);
  if (resolved == nullptr) {
    throw fs::filesystem_error("cannot resolve the executable's path", path,
                               std::error_code(errno, std::generic_category()));
  }
  return resolved.get();
}

}  // namespace bv::launcher

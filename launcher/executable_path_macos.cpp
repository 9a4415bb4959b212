#include "launcher/executable_path.hpp"

#include <mach-o/dyld.h>

#include <cstdint>
#include <filesystem>
#include <system_error>

namespace bv::launcher {

// <mach-o/dyld.h>: _NSGetExecutablePath returns -1 and sets *bufsize to the size needed
// when the buffer is too small, 0 once it has copied the path. The path may be a symbolic
// link or hold "..": executable_path resolves it.
std::string unresolved_executable_path() {
  std::uint32_t size = 0;
  ::_NSGetExecutablePath(nullptr, &size);
  std::string path(size, '\0');
  if (::_NSGetExecutablePath(path.data(), &size) != 0) {
    throw std::filesystem::filesystem_error("cannot tell the executable's path",
                                            std::make_error_code(std::errc::filename_too_long));
  }
  path.resize(path.find('\0'));
  return path;
}

}  // namespace bv::launcher

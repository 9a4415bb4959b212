/*
 * Takes the system's name for the running program and has realpath turn it into an absolute path
 * without links.
 */
#include "launcher/executable_path.hpp"

#include <stdlib.h>

#include <cerrno>
#include <memory>
#include <string>
#include <system_error>

namespace bv::launcher {

namespace fs = std::filesystem;

fs::path executable_path() {
  const std::string path = unresolved_executable_path();
  // realpath with no buffer allocates one of the right size (POSIX.1-2008).
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                             &std::free);
  // errno still holds realpath's reason here.
  if (resolved == nullptr) {
    throw fs::filesystem_error("cannot resolve the executable's path", path,
                               std::error_code(errno, std::generic_category()));
  }
  // The returned path copies the characters before resolved frees the buffer.
  return resolved.get();
}

}  // namespace bv::launcher

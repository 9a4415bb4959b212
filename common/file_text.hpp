// common/file_text.hpp — whole-file reads. Descriptors are close-on-exec, so a program
// started by another thread meanwhile inherits none. Safe from any thread.
#pragma once

#include <string>

namespace bv {

// Everything left to read on fd (which stays open). Throws std::system_error
// "cannot read <name>".
std::string read_descriptor(int fd, const std::string& name);

// The file's bytes. Throws std::system_error "cannot read <path>" (missing, a folder,
// no permission, ...).
std::string read_file_text(const std::string& path);

}  // namespace bv

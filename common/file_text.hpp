// common/file_text.hpp — whole-file reads with a cap. Only regular files are read, so a
// FIFO, a terminal or /dev/zero named by mistake can neither hang a reader nor fill its
// memory. Descriptors are close-on-exec, so a program started by another thread meanwhile
// inherits none. Safe from any thread.
#pragma once

#include <cstddef>
#include <string>

#include <brackenvolde/input_limits.hpp>

namespace bv {

// "16 MiB", "1 MiB", or a count of bytes when the size is not a whole number of MiB.
std::string size_text(std::size_t bytes);

// Everything left to read on fd (which stays open), at most max_bytes of it. Throws
// RefusedFileError (too_large) once more arrives, or std::system_error
// "cannot read <name>".
std::string read_descriptor(int fd, const std::string& name, std::size_t max_bytes);

// The bytes of a regular file of at most max_bytes. Throws RefusedFileError, or
// std::system_error "cannot read <path>" (missing, a folder, no permission, ...).
std::string read_file_text(const std::string& path, std::size_t max_bytes);

}  // namespace bv

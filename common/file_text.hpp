// common/file_text.hpp — whole-file reads with a cap. Only regular files are read, so a
// FIFO, a terminal or /dev/zero named by mistake can neither hang a reader nor fill its
// memory. Descriptors are close-on-exec, so a program started by another thread meanwhile
// inherits none. Safe from any thread.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace bv {

// Refused before its content is used: the path names something other than a regular file
// or a folder (a FIFO, a device, a socket), or the bytes would pass the caller's cap.
// what() is "<name> is not a regular file" or "<name> is larger than <cap>".
// Visible outside the shared libraries that throw it (see json_value.hpp).
class [[gnu::visibility("default")]] RefusedFileError : public std::runtime_error {
 public:
  enum class Reason { not_regular_file, too_large };

  RefusedFileError(std::string name, Reason reason, std::size_t max_bytes);
  const std::string& name() const noexcept { return name_; }
  Reason reason() const noexcept { return reason_; }
  // What() without the name: "not a regular file", "larger than 16 MiB".
  const std::string& detail() const noexcept { return detail_; }

 private:
  std::string name_;
  Reason reason_;
  std::string detail_;
};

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

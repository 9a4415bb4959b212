// brackenvolde/input_limits.hpp — the bounds the libraries put on what they read, and the errors
// that say a bound was passed: every reader of files and JSON throws these, so a caller
// catches them alike whichever library it called. Exported by libbv_core; safe from any
// thread.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

#include <brackenvolde/export.hpp>

namespace bv {

// Deeper JSON values are refused everywhere the libraries read JSON.
inline constexpr std::size_t MAX_JSON_DEPTH = 1000;

// Exception classes are exported, each with its type_info defined once (by the destructor,
// which is defined in the library), so that one thrown in a shared library is caught as the
// same type in the program: libc++ matches a caught type by the address of its type_info.

// A JSON value nested deeper than MAX_JSON_DEPTH.
class bv_core_export JsonDepthError : public std::runtime_error {
 public:
  JsonDepthError();
  ~JsonDepthError() override;
};

// Refused before its content is used: the path names something other than a regular file
// or a folder (a FIFO, a device, a socket), or the bytes would pass the caller's cap.
// what() is "<name> is not a regular file" or "<name> is larger than <cap>".
class bv_core_export RefusedFileError : public std::runtime_error {
 public:
  enum class Reason { not_regular_file, too_large };

  RefusedFileError(std::string name, Reason reason, std::size_t max_bytes);
  ~RefusedFileError() override;
  const std::string& name() const noexcept { return name_; }
  Reason reason() const noexcept { return reason_; }
  // What() without the name: "not a regular file", "larger than 16 MiB".
  const std::string& detail() const noexcept { return detail_; }

 private:
  std::string name_;
  Reason reason_;
  std::string detail_;
};

}  // namespace bv

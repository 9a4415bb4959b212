// config/atomic_file.hpp — crash-safe replacement of a file.
// Private to the library. Failures are std::system_error naming the file.
#pragma once

#include <string>

namespace bv::config_loader::detail {

// Replaces path's content with text so that a crash or a failed write leaves either the
// old file or the new one, never a mix: a temporary file in the same directory is written,
// flushed to disk and renamed over path; on failure it is removed. A symbolic link at
// path is followed, so the file it points to is replaced and the link kept. The mode of an
// existing file is kept. Temporary files that earlier saves of the same file left behind
// when they were killed (older than a minute) are removed.
void replace_file_atomically(const std::string& path, const std::string& text);

}  // namespace bv::config_loader::detail

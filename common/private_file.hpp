// common/private_file.hpp — small per-user files in the configuration folder (the webhook
// token, the running instance's state), which other accounts must not read and a planted
// link or pipe must not redirect or hang. Safe from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace bv {

// Replaces path's content with text, mode 0600: a fresh file beside it (O_EXCL, so no link
// is followed) is written and renamed over path, which a link at path does not survive.
// The fresh file is removed on every failure. durable: flushed to disk before the rename.
// Throws std::system_error "cannot write <path>".
void replace_private_file(const std::string& path, std::string_view text, bool durable = true);

// The bytes of path, at most max_bytes; nothing when there is no such file. Opened without
// following a link and without waiting on a pipe. Throws std::system_error
// "cannot read <path>", or RefusedFileError (file_text.hpp) when it is not a regular file
// or is larger than max_bytes.
std::optional<std::string> read_private_file(const std::string& path, std::size_t max_bytes);

}  // namespace bv

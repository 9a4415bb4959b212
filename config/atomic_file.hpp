// config/atomic_file.hpp — crash-safe replacement of a file.
// Private to the library. Failures are std::system_error naming the file.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace bv::config_loader::detail {

// Replaces path's content with text so that a crash or a failed write leaves either the
// old file or the new one, never a mix: a temporary file in the same directory is written,
// flushed to disk and renamed over path; on failure it is removed. A symbolic link at
// path is followed, so the file it points to is replaced and the link kept. The mode of an
// existing file is kept. Temporary files that earlier saves of the same file left behind
// when they were killed (older than a minute) are removed.
void replace_file_atomically(const std::string& path, const std::string& text);

// The file a save replaces: path itself, or what a symbolic link at path points to.
std::filesystem::path save_target(const std::string& path);

// A hidden name beside target: "." + target's name + tail, within the 255 bytes a file
// name may take when tail is at most HIDDEN_TAIL_BYTES long. A name too long for that keeps
// its start and gets a hash of the whole name in place of the rest.
inline constexpr std::size_t HIDDEN_TAIL_BYTES = 26;
std::filesystem::path hidden_sibling(const std::filesystem::path& target, std::string_view tail);

// True while this thread holds the ConfigFileLock of the file at path.
bool lock_held_by_this_thread(const std::string& path);

}  // namespace bv::config_loader::detail

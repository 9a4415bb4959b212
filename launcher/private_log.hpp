// launcher/private_log.hpp — the log's files as this account's alone: never opened through
// a link or into a pipe, only this account's regular files written, made 0600, and only in
// a folder no other account may write in. Safe from any thread.
#pragma once

#include <string>

namespace bv::launcher {

struct LogOpening {
  int fd = -1;          // open for appending (and reading), close-on-exec; -1 on failure
  std::string failure;  // why not: the system's reason, or the refusal below
  bool refused = false;  // failure is a refusal: a link, not a regular file, another
                         // account's file, a file with other names (hard links)
};

// Opens the log at path, making it 0600 when missing.
LogOpening open_private_log(const std::string& path);

// Why no log may go in folder: it is owned by another account, or other accounts may write
// in it (one could put a link or a file of its own at the log's name); "" when it may, or
// when it cannot be examined (opening the log then says why).
std::string log_folder_refusal(const std::string& folder);

// Replaces whatever sits at path (a link is removed, never followed) with a fresh empty
// file of mode 0600, made exclusively. -1 with errno on failure.
int create_fresh_log(const std::string& path);

// Narrows the file at path to 0600 when it is this account's regular file and other
// accounts may read or write it; true when it did. A link is never followed.
bool narrow_log_file(const std::string& path);

}  // namespace bv::launcher

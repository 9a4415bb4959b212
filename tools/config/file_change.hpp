// tools/config/file_change.hpp — how set, add, unset and remove change the user's file: under
// its lock from the read to the save, saved only when the result loads as the bot would load
// it, then told in lines: the change ("KEY.PATH: OLD → NEW"), check's warnings for the saved
// file, and when the running bot applies it. Not for use from several threads at once.
#pragma once

#include <functional>
#include <iosfwd>

#include <brackenvolde/json_value.hpp>
#include "config_check/key_path.hpp"
#include "tools/config/commands.hpp"

namespace bv::config_tool {

// One edit of the file's tree: the path the change line names and the tree to save.
struct FileChange {
  KeyPath path;
  JsonValue file_data;
  bool removed = false;  // the element at path went: the line ends "→ (removed)"
};

// Makes the change from the file as it is now (an object; an empty one when there is no
// file); throws ToolError to refuse it. Called once, under the lock.
using MakeChange = std::function<FileChange(const JsonValue& before)>;

// Reads the target (a missing file is an empty object, and is created by the save), makes
// the change, checks that it loads and saves it atomically; returns the exit status. Throws
// ToolError with the whole message when it refuses or cannot save, leaving the file as it was.
int change_file(const Target& target, const MakeChange& make, std::ostream& out);

}  // namespace bv::config_tool

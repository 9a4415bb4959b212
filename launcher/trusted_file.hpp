// launcher/trusted_file.hpp — whether a file the launcher runs code from (a server module,
// a Python component, the Python host) is this account's to run: no other account could
// have written it, nor could swap it or the folders above it. Any thread.
#pragma once

#include <string>

namespace bv::launcher {

// "" when path may be loaded; otherwise why not, to follow the path in a sentence, such
// as "owned by another account (nobody)" or "/srv/bots is writable by other accounts".
// The file, reached through any symlinks, must be a regular file. It and every folder
// above it, along the path as given and along the resolved one, must belong to this
// account or root, and the file and its own folder must be writable by no other account
// (neither group nor others: a Python component imports its neighbours). A folder further
// up may be writable by its group when root owns it (macOS's /Applications is root:admin,
// 0775), and by all when it has the sticky bit (/tmp), where nobody can rename or remove
// what is ours.
std::string untrusted_because(const std::string& path);

}  // namespace bv::launcher

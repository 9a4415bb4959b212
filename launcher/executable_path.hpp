// launcher/executable_path.hpp — where the running program's file is, asked of the system.
// Not argv[0] or the program's name: Finder starts an app with "/" as its working folder
// and a bare name, from which nothing can be found.
#pragma once

#include <filesystem>

namespace bv::launcher {

// The running executable, absolute and with symbolic links resolved, whatever the working
// folder. Throws std::filesystem::filesystem_error when the system cannot tell.
std::filesystem::path executable_path();

}  // namespace bv::launcher

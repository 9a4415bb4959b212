// launcher/executable_path.hpp — where the running program's file is, asked of the system.
// Not argv[0] or the program's name: Finder starts an app with "/" as its working folder
// and a bare name, from which nothing can be found.
#pragma once

#include <filesystem>
#include <string>

namespace bv::launcher {

// The running executable, absolute and with symbolic links resolved, whatever the working
// folder. Throws std::filesystem::filesystem_error when the system cannot tell.
std::filesystem::path executable_path();

// The system's own name for the running executable, which may be a symbolic link or hold
// "..": /proc/self/exe on Linux, what dyld says on macOS (executable_path_linux.cpp,
// _macos.cpp). Throws as executable_path.
std::string unresolved_executable_path();

}  // namespace bv::launcher

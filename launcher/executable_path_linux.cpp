/*
 * Names the kernel's link to the running executable, which realpath in executable_path follows.
 */
#include "launcher/executable_path.hpp"

namespace bv::launcher {

std::string unresolved_executable_path() { return "/proc/self/exe"; }

}  // namespace bv::launcher

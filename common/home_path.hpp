// common/home_path.hpp — "~" expansion as a shell user expects it.
// Reads HOME and the password database; safe from any thread.
#pragma once

#include <string>

namespace bv {

// "~" and "~/rest" use HOME (the account's home from the password database when HOME is
// unset); "~name" and "~name/rest" use that account's home and come back unchanged when
// there is no such account. A trailing "/" of the home is dropped before joining. Any
// other text comes back unchanged.
std::string expand_home(const std::string& path);

}  // namespace bv

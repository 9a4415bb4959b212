/*
 * Replaces a leading "~" or "~name" with a home folder, taken from HOME or from a password lookup
 * loop that both forms share, and leaves the path alone when no home is found.
 */
#include "common/home_path.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <vector>

namespace bv {
namespace {

// getpw*_r with a buffer that grows until the entry fits.
template <typename Lookup>
std::optional<std::string> home_from_password_database(Lookup lookup) {
  std::vector<char> buffer(1024);
  for (;;) {
    passwd entry{};
    passwd* found = nullptr;
    const int error = lookup(&entry, buffer.data(), buffer.size(), &found);
    // ERANGE means the entry did not fit: the buffer doubles from 1024 bytes up to 1 MiB, and
    // ERANGE at that size counts as no home.
    if (error == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error != 0 || found == nullptr || entry.pw_dir == nullptr) return std::nullopt;
    // pw_dir points into buffer, so the text is copied out before buffer goes.
    return std::string(entry.pw_dir);
  }
}

std::optional<std::string> current_user_home() {
  if (const char* home = std::getenv("HOME")) return std::string(home);
  const uid_t uid = getuid();
  return home_from_password_database([uid](passwd* entry, char* buf, std::size_t size, passwd** found) {
    return getpwuid_r(uid, entry, buf, size, found);
  });
}

std::optional<std::string> named_user_home(const std::string& name) {
  return home_from_password_database([&name](passwd* entry, char* buf, std::size_t size, passwd** found) {
    return getpwnam_r(name.c_str(), entry, buf, size, found);
  });
}

}  // namespace

std::string expand_home(const std::string& path) {
  if (path.empty() || path[0] != '~') return path;
  const std::size_t slash = path.find('/');
  const std::size_t name_end = slash == std::string::npos ? path.size() : slash;
  const std::string name = path.substr(1, name_end - 1);

  std::optional<std::string> home = name.empty() ? current_user_home() : named_user_home(name);
  if (!home) return path;
  while (!home->empty() && home->back() == '/') home->pop_back();
  // With HOME as "/", home is empty by now: "~/x" gives "/x", while "~" gives an empty string and
  // becomes "/".
  std::string expanded = *home + path.substr(name_end);
  return expanded.empty() ? "/" : expanded;
}

}  // namespace bv

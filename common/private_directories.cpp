#include "common/private_directories.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace bv {

void create_private_directories(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  // Made one by one with mkdir's own mode: a folder made wider and narrowed afterwards
  // could be entered meanwhile.
  std::vector<fs::path> missing;
  for (fs::path p = dir; !p.empty() && !fs::exists(p); p = p.parent_path()) {
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
      throw fs::filesystem_error("cannot create directories", *it, std::error_code(errno, std::generic_category()));
    }
  }
  if (!fs::is_directory(dir)) {
    throw fs::filesystem_error("cannot create directories", dir, std::make_error_code(std::errc::not_a_directory));
  }
}

}  // namespace bv

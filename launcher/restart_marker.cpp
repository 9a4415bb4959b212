#include "launcher/restart_marker.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "launcher/console.hpp"
#include "launcher/paths.hpp"

namespace bv::launcher {

bool RestartMarker::present() {
  const std::string& path = paths().RESTART_FILE;
  struct stat found {};
  if (::lstat(path.c_str(), &found) != 0) {
    reported_ = false;  // gone: a new one that is not a file gets its own report
    return false;
  }
  if (S_ISREG(found.st_mode)) return true;
  if (!reported_) {
    print_line("⚠️ Ignoring " + path + ": a restart request is a plain file");
    reported_ = true;
  }
  return false;
}

void RestartMarker::take() const {
  ::unlink(paths().RESTART_FILE.c_str());  // unlink never removes a folder
}

}  // namespace bv::launcher

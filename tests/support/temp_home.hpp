// tests/support/temp_home.hpp — points HOME at a fresh directory for one test, and
// restores it (and removes the directory) afterwards. Not thread-safe: HOME is global.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace bv::testing {

class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::optional<std::string> previous_home_;
};

// A fresh empty directory under the system's temporary directory.
std::filesystem::path make_temp_dir(const std::string& prefix);

// A copy of the build's program folder at `to`, without the logs that a launcher started
// from the build folder leaves there: a test would take them for its own.
void copy_program_folder(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace bv::testing

/*
 * Sets up and clears away the directories a test works in. TempHome builds on make_temp_dir and
 * holds HOME changed from its constructor to its destructor, so code that reads HOME sees the
 * fresh directory only while the object lives.
 */
#include "tests/support/temp_home.hpp"

#include <unistd.h>  // mkdtemp: macOS declares it only here

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace bv::testing {

std::filesystem::path make_temp_dir(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
  // mkdtemp writes the chosen name over the six X's in place, so it gets a writable copy with its
  // own terminator.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "cannot create a temporary directory");
  }
  return std::filesystem::path(buffer.data());
}

void copy_program_folder(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::filesystem::copy(from, to, std::filesystem::copy_options::recursive);
  for (const auto& entry : std::filesystem::directory_iterator(to)) {
    // Only the top level of the copy is searched, and a name such as "brackenvolde.log.1" matches
    // too.
    if (entry.path().filename().string().starts_with("brackenvolde.log")) {
      std::filesystem::remove(entry.path());
    }
  }
}

TempHome::TempHome() : path_(make_temp_dir("bv-home-")) {
  // An unset HOME leaves previous_home_ empty, which the destructor tells apart from a HOME set to
  // "".
  if (const char* home = std::getenv("HOME")) previous_home_ = home;
  setenv("HOME", path_.c_str(), 1);
}

TempHome::~TempHome() {
  if (previous_home_) {
    setenv("HOME", previous_home_->c_str(), 1);
  } else {
    unsetenv("HOME");
  }
  // With an error_code a failed removal does not throw out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace bv::testing

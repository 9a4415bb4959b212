/*
 * Helpers for configuration tests that write a text file, list a directory as one line, and build
 * a deeply nested JSON value.
 */
#include "tests/config/config_files.hpp"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace bv::testing {

void write_text(const std::filesystem::path& path, const std::string& text) {
  // The parent directory must exist already: the file cannot be opened without it, and the check
  // below then throws.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string directory_listing(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  std::string listing;
  for (const std::string& name : names) listing += (listing.empty() ? "" : " ") + name;
  return listing;
}

JsonValue nested_arrays(std::size_t depth) {
  JsonValue value = JsonValue::array();
  // Counting starts at 1 because the innermost empty array is the first level: depth 3 gives
  // [[[]]].
  for (std::size_t i = 1; i < depth; ++i) {
    JsonValue outer = JsonValue::array();
    outer.push_back(std::move(value));
    value = std::move(outer);
  }
  return value;
}

}  // namespace bv::testing

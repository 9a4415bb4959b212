// tests/config/config_files.hpp — writing and reading small configuration files in tests.
#pragma once

#include <filesystem>
#include <string>

#include "common/json_value.hpp"

namespace bv::testing {

void write_text(const std::filesystem::path& path, const std::string& text);
std::string read_text(const std::filesystem::path& path);

// The sorted names in a directory (to see what a save left behind).
std::string directory_listing(const std::filesystem::path& directory);

// A tree nested `depth` arrays deep, built without recursion.
JsonValue nested_arrays(std::size_t depth);

}  // namespace bv::testing

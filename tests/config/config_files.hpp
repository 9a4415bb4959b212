// tests/config/config_files.hpp — writing small configuration files in tests (read them
// back with read_text from tests/support/process.hpp).
#pragma once

#include <filesystem>
#include <string>

#include <brackenvolde/json_value.hpp>
#include "tests/support/process.hpp"

namespace bv::testing {

void write_text(const std::filesystem::path& path, const std::string& text);

// The sorted names in a directory (to see what a save left behind).
std::string directory_listing(const std::filesystem::path& directory);

// A tree nested `depth` arrays deep, built without recursion.
JsonValue nested_arrays(std::size_t depth);

}  // namespace bv::testing

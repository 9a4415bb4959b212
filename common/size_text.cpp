/*
 * Whole multiples of 1048576 are shortened: 2097152 gives "2 MiB", 1048577 gives "1048577 bytes".
 */
#include "common/file_text.hpp"

namespace bv {

std::string size_text(std::size_t bytes) {
  constexpr std::size_t MIB = std::size_t{1} << 20;
  if (bytes >= MIB && bytes % MIB == 0) return std::to_string(bytes / MIB) + " MiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace bv

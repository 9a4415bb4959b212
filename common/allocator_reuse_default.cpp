#include "common/allocator_reuse.hpp"

namespace bv {

// Other C libraries' allocators, macOS's among them, have no such settings.
void keep_large_blocks_for_reuse(int) {}

}  // namespace bv

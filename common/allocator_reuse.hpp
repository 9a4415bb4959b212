// common/allocator_reuse.hpp — for a server that reads large bodies one after another into
// JSON trees of a few megabytes, so that the C library's allocator keeps those blocks for
// reuse instead of returning them to the system after each. Not installed.
#pragma once

namespace bv {

// allocating_threads: how many threads build such trees at once. Call early; calling again
// changes nothing. Only glibc's allocator takes such settings (allocator_reuse_glibc.cpp);
// with any other C library, macOS's among them, this does nothing.
void keep_large_blocks_for_reuse(int allocating_threads);

}  // namespace bv

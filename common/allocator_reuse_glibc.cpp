#include "common/allocator_reuse.hpp"

#include <malloc.h>

namespace bv {

// glibc maps each block above a threshold on its own, raises that threshold as such blocks
// are freed, and gives the top of a heap back to the system once it passes twice the
// threshold. Bodies of a few hundred kilobytes, read one after another, then had the pages
// of their trees unmapped and faulted in again on every request: at 20,000 keys (348 KB) a
// webhook took 16 ms of CPU, where 10,000 keys took 2.8. Fixed thresholds above those sizes
// keep the pages. glibc also gives each thread an arena of its own, up to eight a core, and
// each arena keeps what it frees; as many arenas as threads that allocate much at once
// bound what is kept (34 MB after 100 such bodies, where the moving thresholds and an arena
// a thread left 65 MB).
void keep_large_blocks_for_reuse(int allocating_threads) {
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  mallopt(M_TRIM_THRESHOLD, 8 << 20);
  mallopt(M_ARENA_MAX, allocating_threads);
}

}  // namespace bv

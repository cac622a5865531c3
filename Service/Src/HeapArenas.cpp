#include "HeapArenas.h"

#include <cstdlib>
#include <cstring>
#include <malloc.h>

namespace VxService {

namespace {

// Whether the environment sets the allocator's value itself, as its variable or as a tunable.
bool SetByEnvironment(const char* variable, const char* tunable) {
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    return std::getenv(variable) != nullptr ||
           (tunables != nullptr && std::strstr(tunables, tunable) != nullptr);
}

} // namespace

// glibc gives a thread an arena of its own, up to eight a processor. Under 200 clients the
// dispatcher runs some 170 threads, and whichever of them runs the core's pass reads a plugin's
// whole topology into its arena; an arena keeps the pages it freed, so every arena that once held
// a topology went on holding it and the heap grew by a third over the live objects. Each arena
// more still held some 5 MB more under that load with four than with three. Fewer arenas are more
// threads on each arena's lock, but the port's reads take no block beyond the per-thread cache
// and the core runs one change at a time, so three hold the reads at 50 clients as four did.
//
// A block of a few megabytes (the text of a configuration snapshot, a plugin's state written
// out) is mapped on its own at first, but once one is freed glibc raises its mapping threshold to
// that block's size, and from then on such blocks come from the arenas, whose pages the arena
// keeps after the block is freed. A threshold that is set stays where it is, so such blocks are
// given back whenever they are freed.
void BoundHeapArenas() {
    if (!SetByEnvironment("MALLOC_ARENA_MAX", "glibc.malloc.arena_max="))
        mallopt(M_ARENA_MAX, HEAP_ARENAS);
    if (!SetByEnvironment("MALLOC_MMAP_THRESHOLD_", "glibc.malloc.mmap_threshold="))
        mallopt(M_MMAP_THRESHOLD, HEAP_MAPPED_BLOCK);
}

} // namespace VxService

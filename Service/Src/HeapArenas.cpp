#include "HeapArenas.h"

#include <cstdlib>
#include <cstring>
#include <malloc.h>

namespace VxService {

// glibc gives a thread an arena of its own, up to eight a processor. Under 200 clients the
// dispatcher runs some 170 threads, and whichever of them runs the core's pass reads a plugin's
// whole topology into its arena; an arena keeps the pages it freed, so every arena that once held
// a topology went on holding it and the heap grew by a third over the live objects.
void BoundHeapArenas() {
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    if (std::getenv("MALLOC_ARENA_MAX") == nullptr &&
        (tunables == nullptr || std::strstr(tunables, "glibc.malloc.arena_max=") == nullptr))
        mallopt(M_ARENA_MAX, HEAP_ARENAS);
}

} // namespace VxService

// The allocator's arenas of the service's process.
#pragma once

namespace VxService {

// The most arenas the allocator of the service's process keeps.
inline constexpr int HEAP_ARENAS = 3;

// The size from which a block is mapped on its own and given back when freed (glibc's default,
// which it would otherwise raise as blocks are freed).
inline constexpr int HEAP_MAPPED_BLOCK = 128 * 1024;

// Bounds the allocator's arenas to HEAP_ARENAS and fixes its mapping threshold at
// HEAP_MAPPED_BLOCK, unless the environment sets either itself (MALLOC_ARENA_MAX,
// MALLOC_MMAP_THRESHOLD_ or their tunables, which the allocator reads itself). Called before any
// thread starts.
void BoundHeapArenas();

} // namespace VxService

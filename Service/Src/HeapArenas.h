// The allocator's arenas of the service's process.
#pragma once

namespace VxService {

// The most arenas the allocator of the service's process keeps.
inline constexpr int HEAP_ARENAS = 4;

// Bounds the allocator's arenas to HEAP_ARENAS, unless the environment names a bound of its own
// (MALLOC_ARENA_MAX or the arena_max tunable, which the allocator reads itself). Called before any
// thread starts.
void BoundHeapArenas();

} // namespace VxService

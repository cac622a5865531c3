// The allocations of the calling thread counted: a test program that links vxtest_allocations
// replaces the global operator new and delete by ones that count each block the thread takes
// and hand it to malloc.
#pragma once

#include <cstddef>

namespace VxTest {

// The largest block that glibc's per-thread cache hands out and takes back without a turn at the
// allocator's arenas, which all threads share.
constexpr std::size_t THREAD_CACHE_MOST = 1032;

// The blocks of operator new the calling thread took so far.
std::size_t AllocationsOfThisThread();
// Those of them larger than THREAD_CACHE_MOST.
std::size_t LargeAllocationsOfThisThread();
// The blocks larger than THREAD_CACHE_MOST that all threads of the program took so far.
std::size_t LargeAllocationsOfAllThreads();

} // namespace VxTest

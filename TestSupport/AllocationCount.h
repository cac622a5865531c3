// The allocations of the calling thread counted: a test program that links vxtest_allocations
// replaces the global operator new and delete by ones that count each block the thread takes
// and hand it to malloc.
#pragma once

#include <cstddef>

namespace VxTest {

// The blocks of operator new the calling thread took so far.
std::size_t AllocationsOfThisThread();

} // namespace VxTest

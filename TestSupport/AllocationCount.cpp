// Global operator new and delete that count the calling thread's blocks (AllocationCount.h). The
// blocks come from malloc and go back to free, so the sanitizers still see every one of them.
#include "AllocationCount.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

thread_local std::size_t g_Allocations = 0;
thread_local std::size_t g_LargeAllocations = 0;
std::atomic<std::size_t> g_LargeOfAll{0};

void Count(std::size_t size) {
    ++g_Allocations;
    if (size > VxTest::THREAD_CACHE_MOST) {
        ++g_LargeAllocations;
        g_LargeOfAll.fetch_add(1, std::memory_order_relaxed);
    }
}

void* Take(std::size_t size) {
    Count(size);
    void* block = std::malloc(size == 0 ? 1 : size);
    if (!block)
        throw std::bad_alloc();
    return block;
}

void* TakeOrNull(std::size_t size) noexcept {
    Count(size);
    return std::malloc(size == 0 ? 1 : size);
}

} // namespace

namespace VxTest {

std::size_t AllocationsOfThisThread() {
    return g_Allocations;
}

std::size_t LargeAllocationsOfThisThread() {
    return g_LargeAllocations;
}

std::size_t LargeAllocationsOfAllThreads() {
    return g_LargeOfAll.load(std::memory_order_relaxed);
}

} // namespace VxTest

void* operator new(std::size_t size) {
    return Take(size);
}
void* operator new[](std::size_t size) {
    return Take(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return TakeOrNull(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return TakeOrNull(size);
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}

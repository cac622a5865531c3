// Bounds the arenas as the service host does, then has sixteen threads allocate while all of them
// live, and prints how many arenas the allocator made. Built without the sanitizers, whose
// allocator would stand in for the one measured.
#include "HeapArenas.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <latch>
#include <malloc.h>
#include <thread>
#include <vector>

int main() {
    VxService::BoundHeapArenas();
    constexpr int THREADS = 16;
    std::latch allocated(THREADS);
    std::latch counted(1);
    std::vector<std::thread> threads;
    for (int i = 0; i < THREADS; ++i)
        threads.emplace_back([&] {
            // A thread's first allocation takes its arena.
            void* block = std::malloc(64);
            std::memset(block, 1, 64);
            allocated.count_down();
            counted.wait();
            std::free(block);
        });
    allocated.wait();
    char* text = nullptr;
    size_t size = 0;
    FILE* info = open_memstream(&text, &size);
    malloc_info(0, info);
    std::fclose(info);
    unsigned arenas = 0;
    for (const char* at = text; (at = std::strstr(at, "<heap nr=")) != nullptr; ++at)
        ++arenas;
    std::free(text);
    counted.count_down();
    for (std::thread& thread : threads)
        thread.join();
    std::printf("%u\n", arenas);
    return 0;
}

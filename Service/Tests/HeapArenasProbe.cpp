// Sets the allocator up as the service host does, then has sixteen threads allocate while all of
// them live, and prints how many arenas the allocator made; with "blocks", frees a block of 4 MiB
// and allocates one of the same size again, and prints whether that one is mapped on its own.
// Built without the sanitizers, whose allocator would stand in for the one measured.
#include "HeapArenas.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <latch>
#include <malloc.h>
#include <thread>
#include <vector>

namespace {

// A block as large as a snapshot's text: the first is mapped whatever the threshold, and its free
// is what glibc would raise the threshold by.
constexpr size_t BLOCK = 4 << 20;

int MappedAgain() {
    char* first = static_cast<char*>(std::malloc(BLOCK));
    std::memset(first, 1, BLOCK);
    // The block is used as far as the compiler knows, so the pair is not left out.
    asm volatile("" : : "r"(first) : "memory");
    std::free(first);
    char* again = static_cast<char*>(std::malloc(BLOCK));
    std::memset(again, 1, BLOCK);
    asm volatile("" : : "r"(again) : "memory");
    std::printf("%d\n", mallinfo2().hblkhd >= BLOCK ? 1 : 0);
    std::free(again);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    VxService::BoundHeapArenas();
    if (argc > 1 && std::strcmp(argv[1], "blocks") == 0)
        return MappedAgain();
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

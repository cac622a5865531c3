// Threads of the controller library. The record learns the thread's identifier before the
// routine runs: the new thread waits at a gate that the starter opens once the record is filled,
// which is what a thread created suspended and resumed after the bookkeeping gives.
#include "sysc_threads.h"

#include "Linux/ScPlatform_Linux.h"
#include "sysc_debug.h"

#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

struct SC_THREAD {
    SA_DWORD id = 0;
    std::thread handle;
};

namespace {

struct StartGate {
    std::mutex lock;
    std::condition_variable opened;
    bool open = false;
    SA_DWORD id = 0;
};

} // namespace

int _SC_ThreadCreate(SC_THREAD** thread) {
    if (thread == nullptr) {
        return 0;
    }
    *thread = new (std::nothrow) SC_THREAD;
    return *thread != nullptr ? 1 : 0;
}

int _SC_ThreadDestroy(SC_THREAD* thread) {
    if (thread == nullptr) {
        return 0;
    }
    if (thread->handle.joinable()) {
        thread->handle.detach();
    }
    delete thread;
    return 1;
}

int _SC_ThreadStart(SC_THREAD* thread, SC_THREAD_ROUTINE routine, void* argument) {
    if (thread == nullptr || routine == nullptr || thread->handle.joinable()) {
        return 0;
    }
    auto gate = std::make_shared<StartGate>();
    try {
        thread->handle = std::thread([gate, routine, argument] {
            {
                std::unique_lock lock(gate->lock);
                gate->id = _SC_GetCurrentThreadId();
                gate->opened.notify_all();
                gate->opened.wait(lock, [&] { return gate->open; });
            }
            routine(argument);
        });
    } catch (const std::system_error&) {
        SC_REPORT_ASSERTION("handle->handle != 0", "Failed to start thread\n");
        return 0;
    }
    std::unique_lock lock(gate->lock);
    gate->opened.wait(lock, [&] { return gate->id != 0; });
    thread->id = gate->id;
    gate->open = true;
    gate->opened.notify_all();
    return 1;
}

int _SC_ThreadJoin(SC_THREAD* thread) {
    if (thread == nullptr) {
        return 0;
    }
    try {
        thread->handle.join();
    } catch (const std::system_error&) {
        SC_REPORT_ASSERTION("success", "Failed to join thread\n");
        return 0;
    }
    return 1;
}

void _SC_Sleep(SA_DWORD milliseconds) {
    StorageCore::Platform::Sleep(milliseconds);
}

SA_DWORD _SC_GetCurrentThreadId() {
    return StorageCore::Platform::CurrentThreadId();
}

SA_DWORD _SC_GetCurrentProcessId() {
    return StorageCore::Platform::CurrentProcessId();
}

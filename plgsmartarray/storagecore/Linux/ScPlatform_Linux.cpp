// Sleeping, identities and local time on Linux.
#include "ScPlatform_Linux.h"

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

namespace StorageCore::Platform {

namespace {

std::mutex g_SleeperLock;
std::shared_ptr<const Sleeper> g_Sleeper;

} // namespace

Sleeper SetSleeper(Sleeper sleeper) {
    std::shared_ptr<const Sleeper> next;
    if (sleeper) {
        next = std::make_shared<const Sleeper>(std::move(sleeper));
    }
    const std::lock_guard lock(g_SleeperLock);
    std::shared_ptr<const Sleeper> previous = std::move(g_Sleeper);
    g_Sleeper = std::move(next);
    return previous ? *previous : Sleeper();
}

void Sleep(SA_DWORD milliseconds) {
    std::shared_ptr<const Sleeper> sleeper;
    {
        const std::lock_guard lock(g_SleeperLock);
        sleeper = g_Sleeper;
    }
    if (sleeper) {
        (*sleeper)(milliseconds);
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
}

SA_DWORD CurrentThreadId() {
    return static_cast<SA_DWORD>(::gettid());
}

SA_DWORD CurrentProcessId() {
    return static_cast<SA_DWORD>(::getpid());
}

bool LocalTime(SA_INT64 time, std::tm& result) {
    const std::time_t value = static_cast<std::time_t>(time);
    ::tzset();
    return ::localtime_r(&value, &result) != nullptr;
}

SA_INT64 MakeTime(std::tm& value) {
    return static_cast<SA_INT64>(std::mktime(&value));
}

} // namespace StorageCore::Platform

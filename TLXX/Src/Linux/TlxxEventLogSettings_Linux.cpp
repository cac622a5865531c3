// The event log's paths and capacity, guarded because the service may change them while a
// logger thread opens a writer.
#include "TlxxEventLogSettings_Linux.h"

#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>

namespace TLXX::Platform {
namespace {

std::mutex gLock;
std::string gSyslogSocketPath;
std::string gEventStorePath;
uint64_t gEventStoreCapacity = 0;

} // namespace

std::string LibraryFolder() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&LibraryFolder), &info) == 0 ||
        info.dli_fname == nullptr) {
        return ".";
    }
    char resolved[PATH_MAX];
    std::string path = ::realpath(info.dli_fname, resolved) != nullptr ? resolved : info.dli_fname;
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string SyslogSocketPath() {
    std::lock_guard lock(gLock);
    return gSyslogSocketPath.empty() ? DEFAULT_SYSLOG_SOCKET : gSyslogSocketPath;
}

void SetSyslogSocketPath(const std::string& path) {
    std::lock_guard lock(gLock);
    gSyslogSocketPath = path;
}

std::string EventStorePath() {
    {
        std::lock_guard lock(gLock);
        if (!gEventStorePath.empty()) {
            return gEventStorePath;
        }
    }
    return LibraryFolder() + "/" + EVENT_STORE_FILE_NAME;
}

void SetEventStorePath(const std::string& path) {
    std::lock_guard lock(gLock);
    gEventStorePath = path;
}

uint64_t EventStoreCapacity() {
    std::lock_guard lock(gLock);
    return gEventStoreCapacity == 0 ? DEFAULT_EVENT_STORE_CAPACITY : gEventStoreCapacity;
}

void SetEventStoreCapacity(uint64_t bytes) {
    std::lock_guard lock(gLock);
    gEventStoreCapacity = bytes;
}

} // namespace TLXX::Platform

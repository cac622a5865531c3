// The platform's life: the three process-wide locks.
#include "sysc_platform.h"

#include "sysc_debug.h"
#include "sysc_synchronization.h"

namespace {

SC_LOCK* g_DebugOutputLock = nullptr;
SC_LOCK* g_TimeLock = nullptr;
SC_LOCK* g_VolumeListLock = nullptr;

} // namespace

void _SC_PlatformInitialize(const char* /*unused*/) {
    if (g_DebugOutputLock == nullptr) {
        _SC_LockCreate(&g_DebugOutputLock);
    }
    _SC_DebugPlatformStart();
    if (g_TimeLock == nullptr) {
        _SC_LockCreate(&g_TimeLock);
    }
    if (g_VolumeListLock == nullptr) {
        _SC_LockCreate(&g_VolumeListLock);
    }
}

void _SC_PlatformUninitialize() {
    _SC_LockDestroy(g_VolumeListLock);
    g_VolumeListLock = nullptr;
    _SC_LockDestroy(g_TimeLock);
    g_TimeLock = nullptr;
    _SC_LockDestroy(g_DebugOutputLock);
    g_DebugOutputLock = nullptr;
}

SC_LOCK* _SC_GetDebugOutputLock() {
    return g_DebugOutputLock;
}

SC_LOCK* _SC_GetTimeLock() {
    return g_TimeLock;
}

SC_LOCK* _SC_GetVolumeListLock() {
    return g_VolumeListLock;
}

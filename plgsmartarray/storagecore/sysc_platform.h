// Start and end of the controller library's platform: the three process-wide locks (diagnostic
// output, time, volume list) exist between _SC_PlatformInitialize and _SC_PlatformUninitialize.
// A lock that could not be created stays absent, and the operations that use it then do nothing.
#pragma once

#include "sysc_types.h"

struct SC_LOCK;

// The text argument is not used.
void _SC_PlatformInitialize(const char* unused);
void _SC_PlatformUninitialize();

// The process-wide locks, none outside the platform's life.
SC_LOCK* _SC_GetDebugOutputLock();
SC_LOCK* _SC_GetTimeLock();
SC_LOCK* _SC_GetVolumeListLock();

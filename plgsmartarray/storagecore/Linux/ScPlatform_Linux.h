// What the controller library's system layer needs of Linux besides devices: sleeping, thread and
// process identities, and the local-time conversions.
//
// Sleeping goes through a replaceable sleeper so that the tests of a device that stays busy
// (whose retries sleep 75 seconds in all) record the pauses instead of waiting them out.
#pragma once

#include "sysc_types.h"

#include <ctime>
#include <functional>

namespace StorageCore::Platform {

using Sleeper = std::function<void(SA_DWORD milliseconds)>;

// Replaces the sleeper in use (an empty one puts the real sleep back) and returns the one it
// replaced. Any thread may call it; a sleep in progress ends as it began.
SC_EXPORT Sleeper SetSleeper(Sleeper sleeper);

void Sleep(SA_DWORD milliseconds);
SA_DWORD CurrentThreadId();
SA_DWORD CurrentProcessId();

// Local broken-down time of a time value, and back; false or -1 when the value cannot be
// converted.
bool LocalTime(SA_INT64 time, std::tm& result);
SA_INT64 MakeTime(std::tm& value);

} // namespace StorageCore::Platform

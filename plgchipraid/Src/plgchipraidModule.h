// The Marvell plugin's module record and its trace flags.
#pragma once

#include "TlxModule.h"

#include <cstdint>

namespace NAMESPACE_plgchipraid {

inline constexpr std::uint32_t MODULE_ID = 316;
inline constexpr const char* MODULE_NAME = "plgchipraid";
// Every row the plugin writes belongs to this machine.
inline constexpr const char* LOCALHOST = "localhost";

enum MarvellTraceFlags : std::uint32_t {
    TRC_ENTRY = 0x2,    // entry and exit lines, and the library failures of the objects
    TRC_INFO = 0x4,     // the worker's wake reasons and object counts
    TRC_LOCK = 0x8,     // lock waits
    TRC_DETAIL = 0x10,  // details of scans, checks and events
    TRC_DATABASE = 0x80 // the database write-through
};

extern TLX::Misc::CModuleInfo MODULE_INFO;

} // namespace NAMESPACE_plgchipraid

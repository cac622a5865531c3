// The Microsemi plugin's module record and its trace flags.
#pragma once

#include "TlxModule.h"

#include <cstdint>

namespace NAMESPACE_plgsmartarray {

inline constexpr std::uint32_t MODULE_ID = 315;
inline constexpr const char* MODULE_NAME = "plgsmartarray";
// Every row the plugin writes belongs to this machine.
inline constexpr const char* LOCALHOST = "localhost";

enum SmartArrayTraceFlags : std::uint32_t {
    TRC_EVENT = 0x1,       // controller events and their conversion; clears of a configuration
    TRC_ENTRY = 0x2,       // entry and exit lines
    TRC_DETAIL = 0x4,      // details: the worker's wake reasons, object counts, routing
    TRC_LOCK = 0x8,        // lock waits
    TRC_STOP = 0x10,       // the end of the worker
    TRC_DATABASE = 0x80,   // the database write-through
    TRC_VALUE = 0x40000000 // a controller code no value stands for
};

extern TLX::Misc::CModuleInfo MODULE_INFO;

} // namespace NAMESPACE_plgsmartarray

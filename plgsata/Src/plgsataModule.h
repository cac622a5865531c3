// The AHCI plugin's module record and its trace flags.
#pragma once

#include "TlxModule.h"

#include <cstdint>

namespace NAMESPACE_plgsata {

inline constexpr std::uint32_t MODULE_ID = 305;
inline constexpr const char* MODULE_NAME = "plgsata";
// Every row the plugin writes belongs to this machine.
inline constexpr const char* LOCALHOST = "localhost";

enum TraceFlags : std::uint32_t {
    TRACE_ENTRY = 0x2,    // entry and exit of the life-cycle, scan and plugin-level operations
    TRACE_COUNTS = 0x4,   // object counts and the worker's wake reasons
    TRACE_LOCKS = 0x8,    // waits on and releases of the locks, operation checks
    TRACE_SCAN = 0x10,    // the worker's scan and update steps, operation lists
    TRACE_DATABASE = 0x80 // the database write-through
};

extern TLX::Misc::CModuleInfo MODULE_INFO;

} // namespace NAMESPACE_plgsata

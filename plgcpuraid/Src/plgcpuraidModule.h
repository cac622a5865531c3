// The VROC plugin's module record, its trace flags and the names its rows carry.
#pragma once

#include "TlxModule.h"

#include <cstdint>

namespace NAMESPACE_plgcpuraid {

inline constexpr std::uint32_t MODULE_ID = 314;
inline constexpr const char* MODULE_NAME = "plgcpuraid";
// Every row the plugin writes belongs to this machine.
inline constexpr const char* LOCALHOST = "localhost";

enum VrocTraceFlags : std::uint32_t {
    TRC_ENTRY = 0x2,    // entry and exit lines, failed tool commands
    TRC_DETAIL = 0x4,   // the worker's wake reasons, the listings, objects not found
    TRC_LOCK = 0x8,     // lock waits
    TRC_SCAN = 0x10,    // scan details: devices, drives below the drivers
    TRC_DATABASE = 0x80 // the database write-through
};

extern TLX::Misc::CModuleInfo MODULE_INFO;

} // namespace NAMESPACE_plgcpuraid

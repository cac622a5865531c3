// The Fusion-io plugin's module record and its trace flags.
#pragma once

#include "TlxModule.h"

#include <cstdint>

namespace NAMESPACE_plgiomem {

inline constexpr std::uint32_t MODULE_ID = 304;
inline constexpr const char* MODULE_NAME = "plgiomem";
// Every row the plugin writes belongs to this machine.
inline constexpr const char* LOCALHOST = "localhost";

enum FusionIOTraceFlags : std::uint32_t {
    TRC_ENTRY = 0x2,    // entry and exit lines of the commands and the objects' operations
    TRC_DETAIL = 0x4,   // details: the worker's wake reasons, object counts
    TRC_LOCK = 0x8,     // lock waits
    TRC_LIBRARY = 0x10, // failed library calls, live values and scan details
    TRC_DATABASE = 0x80 // the database write-through
};

extern TLX::Misc::CModuleInfo MODULE_INFO;

} // namespace NAMESPACE_plgiomem

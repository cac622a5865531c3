// The PCIe SSD plugin's module record and its trace flags.
#pragma once

#include "TlxModule.h"

#include <cstdint>

namespace NAMESPACE_plgdcssd {

inline constexpr std::uint32_t MODULE_ID = 309;
inline constexpr const char* MODULE_NAME = "plgdcssd";
// Every row the plugin writes belongs to this machine.
inline constexpr const char* LOCALHOST = "localhost";

enum DuvuzSSDTraceFlags : std::uint32_t {
    TRC_ENTRY = 0x2,    // entry and exit lines, the tool's command lines and the keys read
    TRC_DETAIL = 0x4,   // object counts and the worker's decisions
    TRC_LOCK = 0x8,     // lock waits
    TRC_VALUES = 0x10,  // detail values of a scan
    TRC_DATABASE = 0x80 // the database write-through
};

extern TLX::Misc::CModuleInfo MODULE_INFO;

} // namespace NAMESPACE_plgdcssd

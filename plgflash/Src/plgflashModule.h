// The NVMe plugin's module record and its trace bits.
#pragma once

#include "TlxModule.h"

#include <cstdint>

namespace NAMESPACE_plgflash {

extern TLX::Misc::CModuleInfo MODULE_INFO;

inline constexpr std::uint32_t PLGFLASH_MODULE_ID = 313;

enum TraceFlags : std::uint32_t {
    TRC_ERROR = 0x1,
    TRC_ENTRY = 0x2,
    TRC_INFO = 0x4,
    TRC_LOCK = 0x8,
    TRC_DETAIL = 0x10,
    TRC_DATABASE = 0x80,
};

} // namespace NAMESPACE_plgflash

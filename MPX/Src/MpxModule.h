// The core's identity: its module record (id 277, "vxcore") and the topics of its trace records.
//
// A trace record is built only when its topic bit is set in the core's trace flags ("trace.ini",
// key "vxcore"):
//     TLX_TRACE(MPX::TRC_DETAILS, "Run() - %d configured hosts", count);
#pragma once

#include "TlxModule.h"

#include <cstdint>
#include <string>

namespace MPX {

inline constexpr unsigned MODULE_ID = 277;

extern TLX::Misc::CModuleInfo MODULE_INFO;

enum TRACE_TOPIC : unsigned {
    TRC_PLUGINS = 0x1,       // plugin loading, threads, instances and the stop
    TRC_ENTRY = 0x2,         // entry and exit of the module's operations
    TRC_LOCKS = 0x4,         // the two lines around every lock the core takes
    TRC_DETAILS = 0x8,       // settings, wake-ups, merge steps
    TRC_PLUGIN_CALLS = 0x10, // commands sent to plugins and the core's status
    TRC_DATABASE = 0x80,     // rows the core writes
    TRC_ERRORS = 0x40000000, // failures caught and ended here
};

// The catalogue text of a message id in the calling thread's language.
std::string CatalogueText(std::int32_t id);

} // namespace MPX

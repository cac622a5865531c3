// The Java terminal's module identity: module 271 ("vqterm"), its message catalogue and the codes
// of the errors it raises. The messages are listed once, in SjtMessages.def.
#pragma once

#include "TlxModule.h"

namespace SJT {

inline constexpr unsigned MODULE_ID = 271;

// A terminal error code: bit 29, the module id in bits 16 to 28, the message number below.
constexpr unsigned ErrorCode(unsigned number) {
    return 0x20000000u | (MODULE_ID << 16) | number;
}

#define SJT_MESSAGE(number, entry, name, text) inline constexpr unsigned name = ErrorCode(number);
#include "SjtMessages.def"
#undef SJT_MESSAGE

// The trace bits of the terminal: requests and sessions, lock steps, entry and exit, errors.
inline constexpr unsigned TRACE_REQUESTS = 0x80;
inline constexpr unsigned TRACE_LOCKS = 0x4;
inline constexpr unsigned TRACE_ENTRY = 0x2;
inline constexpr unsigned TRACE_DATA = 0x10;
inline constexpr unsigned TRACE_ERRORS = 0x40000000;

extern TLX::Misc::CModuleInfo MODULE_INFO;

} // namespace SJT

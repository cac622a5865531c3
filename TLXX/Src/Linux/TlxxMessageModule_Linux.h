// Message tables carried by libraries. A library of the system carries its message table in the
// ELF section ".vx_message_table" (vxbasex carries the event message table there); a reader takes
// the table from the file without loading the library, so no code of it runs.
#pragma once

#include "TlxxMessageTable.h"

#include <string>

namespace TLXX::Platform {

inline constexpr const char* MESSAGE_TABLE_SECTION = ".vx_message_table";

// The file a module name means: a name ending in ".dll", or without an ending, ends in ".so"
// instead; a name without a folder is the file of that name in the folder of the libraries.
std::string ModuleFilePath(const std::string& name);

// Reads the message table of a library file (64-bit little-endian ELF). 0 or an errno value:
// ENOMSG when the file carries no table, EBADMSG when the file or its table is not valid.
int LoadMessageTable(const std::string& path, CMessageTable& table);

} // namespace TLXX::Platform

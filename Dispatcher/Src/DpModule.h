// The dispatcher library's identity: its module record (id 257, "vxloader"), its error codes and
// the trace topics of its records.
//
// Every error the library raises has the form 0x2101xxxx. The texts of the HTTP layer's codes are
// built in (and may be translated in "vxloader.nls"); the other codes get their text at the raise
// site. A trace record is built only when its topic bit is set in the library's trace flags
// ("trace.ini", key "vxloader"):
//     TLX_TRACE(DP::TRC_POLL, "We have %d dlls", count);
#pragma once

#include "TlxModule.h"
#include "TlxTrace.h"

namespace DP {

// The library's module record; TLX_MODULE names it for every raise and catch site here.
extern TLX::Misc::CModuleInfo DP_MODULE_INFO;

inline constexpr unsigned DP_MODULE_ID = 257;

enum DP_ERROR : unsigned {
    DP_ERR_BAD_HTTP_COMMAND = 0x21010001,
    DP_ERR_HTTP_HEADER = 0x21010002,
    DP_ERR_FILE_ACCESS = 0x21010003,
    DP_ERR_IO = 0x21010004,
    DP_ERR_PARAMETER_MISSING = 0x21010005,
    DP_ERR_CONNECTION_RESET = 0x21010006,
    DP_ERR_TEMPLATE_LAYOUT = 0x21010007,
    DP_ERR_POST_LENGTH_MISMATCH = 0x21010008,
    DP_ERR_POST_TOO_LARGE = 0x21010009,
    DP_ERR_POST_UNEXPECTED = 0x2101000A,
    DP_ERR_READ_BEYOND_DATA = 0x2101000B,
    // A framework operation the module did not override.
    DP_ERR_NOT_OVERRIDDEN = 0x2101000C,
    // A module library that did not register the module id it was loaded for.
    DP_ERR_NO_ECB_INFO = 0x2101000D,
    DP_ERR_STOPPING = 0x21010010,
    // A user name, password or group name with a character of four or more bytes in UTF-8.
    DP_ERR_UTF8_TOO_LONG = 0x21010012,
    // The system refused the login (wrong password, unknown user, no right to log on).
    DP_ERR_LOGON_FAILED = 0x21010013,
    // The server session of the module ended by an error.
    DP_ERR_MODULE_FAILED = 0x21010014,
    // A session Init the module did not override.
    DP_ERR_NO_SESSION_INIT = 0x21010015,
};

// Trace topics: bits of the library's trace flags.
enum DP_TRACE_TOPIC : unsigned {
    TRC_ENTRY = 0x2,     // entry and exit of the poll, idle-check and stop operations
    TRC_HTTP = 0x8,      // answers of the HTTP layer
    TRC_THREADS = 0x20,  // thread counters of sessions, start and end of session threads
    TRC_LOCKS = 0x40,    // waits on the session lock, sessions created and deleted
    TRC_POLL = 0x80,     // poll decisions, working-set timer, connections, session language
    TRC_MODULES = 0x100, // module loading, hello, bye, unloading, run states, shutdown steps
    TRC_SERVER_THREAD = 0x20000000, // start of the server-session thread of a module
    TRC_LOGIN_GROUPS = 0x20000000,  // group questions of a login
    TRC_ERRORS = 0x40000000,        // errors caught and swallowed
};

} // namespace DP

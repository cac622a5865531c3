// Diagnostic output of the controller library. Silent from the start: the verbosity is 0 and no
// sink is installed, so a message is only produced when a host installs a sink and raises the
// verbosity. Levels in use: 1 failures and assertion reports, 2 discovery information, 3 traces.
//
// A failed internal check is one level-1 message "<function>:<line>: Assertion `<expression>'
// failed: <explanation>" (SC_REPORT_ASSERTION); the caller then takes its failure path.
#pragma once

#include "sysc_types.h"

// Receives every delivered message: its level, the category masked by the level's mask, the text.
using SC_DEBUG_OUTPUT = void (*)(SA_BYTE level, SA_DWORD mask, const char* text);

void _SC_DebugPrint(SA_BYTE level, SA_DWORD category, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// For a caller that holds the output lock (_SC_DebugLock) and has made the enable test itself, so
// that the lines of one dump stay together.
void _SC_DebugPrintUnlocked(SA_BYTE level, SA_DWORD mask, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
bool _SC_DebugIsEnabled(SA_BYTE level, SA_DWORD category, SA_DWORD* mask);
void _SC_DebugHexDump(SA_BYTE level, SA_DWORD category, const void* address, SA_DWORD length);
void _SC_DebugLock();
void _SC_DebugUnlock();

// Formats "%s, %s" from the expression and the text and raises the runtime's assertion report.
void _SC_Assert(const char* expression, const char* text, const char* file, int line);

SC_DEBUG_OUTPUT _SC_DebugSetOutput(SC_DEBUG_OUTPUT sink);
SA_BYTE _SC_DebugSetLevel(SA_BYTE verbosity);
SA_BYTE _SC_DebugGetLevel();
SA_DWORD _SC_DebugSetLevelMask(SA_BYTE level, SA_DWORD mask);
SA_DWORD _SC_DebugSetAllMasks(SA_DWORD mask);
SA_DWORD _SC_DebugGetLevelMask(SA_BYTE level);
SA_DWORD _SC_DebugGetDefaultMask();

// Called by the platform start and end with the output lock they create and destroy.
void _SC_DebugPlatformStart();

#define SC_REPORT_ASSERTION(expression, explanation, ...)                                          \
    SC_REPORT_ASSERTION_IN(__func__, expression, explanation __VA_OPT__(, ) __VA_ARGS__)
// The same with the source line the library's reports have always named, so that a report reads
// the same whatever the layout of this file.
#define SC_REPORT_ASSERTION_AT(line, expression, explanation, ...)                                 \
    _SC_DebugPrint(1, 0, "%s:%d: Assertion `" expression "' failed: " explanation, __func__,       \
                   line __VA_OPT__(, ) __VA_ARGS__)
// The same for a check made on behalf of the named library call.
#define SC_REPORT_ASSERTION_IN(function, expression, explanation, ...)                             \
    _SC_DebugPrint(1, 0, "%s:%d: Assertion `" expression "' failed: " explanation, function,       \
                   __LINE__ __VA_OPT__(, ) __VA_ARGS__)

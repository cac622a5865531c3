// Diagnostic output: the level masks, the sink and the shared format buffer, all under the
// output lock of the platform.
#include "sysc_debug.h"

#include "sysc_platform.h"
#include "sysc_synchronization.h"

#include <cassert>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr std::size_t FORMAT_BUFFER_SIZE = 512;
constexpr int LEVEL_COUNT = 10;

SA_BYTE g_Verbosity = 0;
SA_DWORD g_LevelMasks[LEVEL_COUNT] = {};
SA_DWORD g_DefaultMask = 0xFFFFFFFF;
SC_DEBUG_OUTPUT g_Sink = nullptr;
// Only used under the output lock.
char g_FormatBuffer[FORMAT_BUFFER_SIZE];

SA_DWORD& MaskOf(SA_BYTE level) {
    return level >= 1 && level <= LEVEL_COUNT ? g_LevelMasks[level - 1] : g_DefaultMask;
}

// Formats into the shared buffer, or into a heap buffer when the text does not fit, and delivers.
void FormatAndDeliver(SA_BYTE level, SA_DWORD mask, const char* format, va_list arguments) {
    va_list measure;
    va_copy(measure, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length < 0 || g_Sink == nullptr) {
        return;
    }
    const std::size_t size = static_cast<std::size_t>(length) + 1;
    char* text = g_FormatBuffer;
    if (size > FORMAT_BUFFER_SIZE) {
        text = static_cast<char*>(std::malloc(size));
        if (text == nullptr) {
            return;
        }
    }
    std::vsnprintf(text, size, format, arguments);
    g_Sink(level, mask, text);
    if (text != g_FormatBuffer) {
        std::free(text);
    }
}

} // namespace

void _SC_DebugPlatformStart() {
    for (SA_DWORD& mask : g_LevelMasks) {
        mask = 0xFFFFFFFF;
    }
}

void _SC_DebugLock() {
    _SC_MutexEnter(_SC_GetDebugOutputLock());
}

void _SC_DebugUnlock() {
    _SC_MutexLeave(_SC_GetDebugOutputLock());
}

bool _SC_DebugIsEnabled(SA_BYTE level, SA_DWORD category, SA_DWORD* mask) {
    const SA_DWORD levelMask = MaskOf(level);
    if (mask != nullptr) {
        *mask = levelMask;
    }
    const bool categoryPasses = (category == 0 && levelMask != 0) || (category & levelMask) != 0;
    return level != 0 && g_Verbosity >= level && categoryPasses && g_Sink != nullptr;
}

void _SC_DebugPrint(SA_BYTE level, SA_DWORD category, const char* format, ...) {
    SC_LOCK* lock = _SC_GetDebugOutputLock();
    if (_SC_MutexEnter(lock) == 0) {
        return;
    }
    SA_DWORD mask = 0;
    if (_SC_DebugIsEnabled(level, category, &mask)) {
        va_list arguments;
        va_start(arguments, format);
        FormatAndDeliver(level, category & mask, format, arguments);
        va_end(arguments);
    }
    _SC_MutexLeave(lock);
}

void _SC_DebugPrintUnlocked(SA_BYTE level, SA_DWORD mask, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    FormatAndDeliver(level, mask, format, arguments);
    va_end(arguments);
}

void _SC_DebugHexDump(SA_BYTE level, SA_DWORD category, const void* address, SA_DWORD length) {
    SC_LOCK* lock = _SC_GetDebugOutputLock();
    if (_SC_MutexEnter(lock) == 0) {
        return;
    }
    SA_DWORD mask = 0;
    if (address != nullptr && _SC_DebugIsEnabled(level, category, &mask)) {
        const auto* bytes = static_cast<const SA_BYTE*>(address);
        std::string text;
        text.reserve(((length + 15) / 16) * 74 + 150);
        text += "\n0F 0E 0D 0C 0B 0A 09 08 07 06 05 04 03 02 01 00 |      | 0123456789ABCDEF\n";
        text += "----------------------------------------------- + ---- + ----------------\n";
        for (SA_DWORD offset = 0; offset < length; offset += 16) {
            const SA_DWORD count = length - offset < 16 ? length - offset : 16;
            // Byte k of the line stands at column 45 - 3k, so byte 0 is at the right end.
            char field[49];
            std::memset(field, ' ', 48);
            field[48] = 0;
            for (SA_DWORD k = 0; k < count; ++k) {
                char digits[4];
                std::snprintf(digits, sizeof(digits), "%02X ", bytes[offset + k]);
                std::memcpy(field + 45 - 3 * k, digits, 3);
            }
            char position[16];
            std::snprintf(position, sizeof(position), "| %04lX | ",
                          static_cast<unsigned long>(offset));
            text += field;
            text += position;
            for (SA_DWORD k = 0; k < count; ++k) {
                const SA_BYTE c = bytes[offset + k];
                text += c >= 32 && c <= 126 ? static_cast<char>(c) : '.';
            }
            text += '\n';
        }
        if (g_Sink != nullptr) {
            g_Sink(level, category & mask, text.c_str());
        }
    }
    _SC_MutexLeave(lock);
}

void _SC_Assert(const char* expression, const char* text, const char* file, int line) {
    std::string message =
        std::string(expression != nullptr ? expression : "") + ", " + (text != nullptr ? text : "");
    // Said and ended as assert() does, also in builds where assert() itself is compiled out.
    std::fprintf(stderr, "%s:%d: _SC_Assert: Assertion `%s' failed.\n", file != nullptr ? file : "",
                 line, message.c_str());
    std::abort();
}

SC_DEBUG_OUTPUT _SC_DebugSetOutput(SC_DEBUG_OUTPUT sink) {
    _SC_DebugLock();
    const SC_DEBUG_OUTPUT previous = g_Sink;
    g_Sink = sink;
    _SC_DebugUnlock();
    return previous;
}

SA_BYTE _SC_DebugSetLevel(SA_BYTE verbosity) {
    _SC_DebugLock();
    const SA_BYTE previous = g_Verbosity;
    g_Verbosity = verbosity;
    _SC_DebugUnlock();
    return previous;
}

SA_BYTE _SC_DebugGetLevel() {
    _SC_DebugLock();
    const SA_BYTE verbosity = g_Verbosity;
    _SC_DebugUnlock();
    return verbosity;
}

SA_DWORD _SC_DebugSetLevelMask(SA_BYTE level, SA_DWORD mask) {
    if (level < 1 || level > LEVEL_COUNT) {
        return 0;
    }
    _SC_DebugLock();
    const SA_DWORD previous = g_LevelMasks[level - 1];
    g_LevelMasks[level - 1] = mask;
    _SC_DebugUnlock();
    return previous;
}

SA_DWORD _SC_DebugSetAllMasks(SA_DWORD mask) {
    _SC_DebugLock();
    const SA_DWORD previous = g_DefaultMask;
    g_DefaultMask = mask;
    for (SA_DWORD& levelMask : g_LevelMasks) {
        levelMask = mask;
    }
    _SC_DebugUnlock();
    return previous;
}

SA_DWORD _SC_DebugGetLevelMask(SA_BYTE level) {
    _SC_DebugLock();
    const SA_DWORD mask = MaskOf(level);
    _SC_DebugUnlock();
    return mask;
}

SA_DWORD _SC_DebugGetDefaultMask() {
    _SC_DebugLock();
    const SA_DWORD mask = g_DefaultMask;
    _SC_DebugUnlock();
    return mask;
}

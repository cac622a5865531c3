// The plain types of the controller library. The library is written as plain functions over plain
// records: every call reports failure by its result, never by an exception, and nothing in it ends
// the process. Multi-byte values in controller replies are little-endian, as is the host.
#pragma once

#include <cstddef>
#include <cstdint>

using SA_BYTE = std::uint8_t;
using SA_WORD = std::uint16_t;
using SA_DWORD = std::uint32_t;
using SA_QWORD = std::uint64_t;
using SA_INT32 = std::int32_t;
using SA_INT64 = std::int64_t;

// Answers of the library's questions.
inline constexpr SA_BYTE SC_ANSWER_YES = 1;
inline constexpr SA_BYTE SC_ANSWER_NO = 2;
inline constexpr SA_BYTE SC_ANSWER_INVALID = 3;

// Errors are the operating system's (errno on Linux). The one code of the library's own is the
// result of a device that stays busy through every retry: callers compare with it, whatever the
// platform's code for a busy device is.
inline constexpr SA_DWORD SC_ERROR_BUSY = 170;

// A symbol that stays visible when the library is linked into a plugin built with hidden
// symbols: the seams through which a test in another program replaces the hardware.
#define SC_EXPORT __attribute__((visibility("default")))

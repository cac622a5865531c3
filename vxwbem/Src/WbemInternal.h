// What the sources of vxwbem share and its users do not see: the module record the trace lines and
// raise sites are written under, the trace-flag bits, and the small text helpers every part uses.
#pragma once

#include "TlxModule.h"
#include "TlxTrace.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace vxwbem {

// The library's module record: id 300, "vxwbem".
extern TLX::Misc::CModuleInfo MODULE_INFO;

inline constexpr unsigned TRACE_ENTER = 0x2;        // enter and leave lines
inline constexpr unsigned TRACE_DEBUG = 0x4;        // debug and state lines, request dumps
inline constexpr unsigned TRACE_DETAIL = 0x10;      // detail lines
inline constexpr unsigned TRACE_ERROR = 0x40000000; // errors

namespace Internals {

// Equal without regard to case: both texts upper-cased byte by byte, equal lengths. A null text
// equals nothing.
bool SameNoCase(const char* a, const char* b);
// A heap copy (new[]) of text, null for null or when memory runs out.
char* CopyText(const char* text);
// Blanks are the bytes 1 to 32.
inline bool IsBlank(char c) {
    return c != 0 && static_cast<unsigned char>(c) <= 32;
}
// XML's escapes for character data and for an attribute value between double quotes.
void AppendEscapedText(std::string& out, std::string_view text);
void AppendEscapedAttribute(std::string& out, std::string_view text);

} // namespace Internals
} // namespace vxwbem
